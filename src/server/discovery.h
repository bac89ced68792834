#pragma once
// Finding the Node runtime and the Next.js standalone output among the
// application's resources, and last in the project folder of the build.
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "server/log_line.h"

namespace fennic::server {

struct ServerBundle {
    std::string node;           // full path of the runtime
    std::string server_script;  // full path of server.js
    std::string server_dir;     // folder of server.js, the server's working folder
};

// The runtime's place relative to a resource folder, as text for messages.
std::string runtime_relative_name();

// The project folder recorded at build time; "." when it has no parent.
std::filesystem::path project_dir();

// Error: "Unable to find Node runtime required by {runtime_package} package
// (...)" with every candidate, naming the app's package.
Result<std::filesystem::path> find_node_runtime(const std::optional<std::filesystem::path>& resource_dir,
                                                const std::filesystem::path& project,
                                                const std::string& runtime_package);
Result<std::filesystem::path> find_server_script(const std::optional<std::filesystem::path>& resource_dir,
                                                 const std::filesystem::path& project);

// Text of a path without an extended-length prefix: "\\?\UNC\host\x" becomes
// "\\host\x" and "\\?\C:\x" becomes "C:\x". Other text is returned unchanged.
std::string simplify_path(const std::string& path_text);

// Both searches, then the bundle line to the log.
Result<ServerBundle> discover_bundle(const std::optional<std::filesystem::path>& resource_dir,
                                     const std::filesystem::path& project, const std::string& runtime_package,
                                     const LogLine& log);

}  // namespace fennic::server
