#pragma once
// purge_local_data_and_quit: stops the embedded server, deletes the
// application's local data folders, hands whatever resists (and the web
// engine's folder, which the engine may write again until it has ended) to
// the deferred cleanup helper and asks the application to exit with code 0.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/purge_targets.h"
#include "commands/results.h"
#include "common/result.h"

namespace fennic::shell {
class App;
}

namespace fennic::commands {

// The steps with effects outside the file system, replaceable so that tests
// can watch them; the defaults are the real ones.
struct PurgeActions {
    std::function<void()> stop_server;
    // The folders the targets are built on (default: this process's own).
    std::function<PurgeFolders(const shell::App&)> folders;
    // Starts the helper for the remaining targets, to run after `pid` has
    // ended (the default also waits for this process's children, the web
    // engine's processes among them). The error is the system's text.
    std::function<Result<void>(const std::vector<std::filesystem::path>& remaining, std::int64_t pid)>
        start_helper;
};

PurgeActions default_purge_actions();

// `names` are the app's folders under local data (purge_targets.h).
CommandResult purge_local_data_and_quit(shell::App& app, const PurgeNames& names);
CommandResult purge_local_data_and_quit(shell::App& app, const PurgeNames& names, const PurgeActions& actions);

struct RemovalOutcome {
    // "Failed to read metadata: {path} ({error})",
    // "Failed to remove directory: {path} ({error})" or
    // "Failed to remove file: {path} ({error})", in target order.
    std::vector<std::string> errors;
    // The targets that still exist afterwards, in order.
    std::vector<std::filesystem::path> remaining;
};

// Deletes each existing target in order: a folder (links followed to decide)
// with everything inside it, anything else as a file. Links, whether the
// target itself or met inside a folder, are removed as links and never
// followed.
RemovalOutcome remove_purge_targets(const std::vector<std::filesystem::path>& targets);

}  // namespace fennic::commands
