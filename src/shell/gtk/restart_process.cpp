// Starting the program anew on Linux: a new process of the same executable,
// with the arguments, environment and working folder this one started with.
// It is started as the last thing this process does, after the event loop
// has ended, the exit events have run and the application has been
// destroyed; the new process then runs on its own while this one exits.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/application.h"
#include "sys/command_line.h"
#include "sys/process.h"

namespace fennic::shell {
namespace {

// The NUL-separated entries of /proc/self/environ.
std::vector<std::string> nul_separated(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> entries;
    std::string::size_type start = 0;
    while (start < content.size()) {
        auto end = content.find('\0', start);
        if (end == std::string::npos) end = content.size();
        entries.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

}  // namespace

Result<void> restart_process() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error("Failed to restart: " + ec.message());
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return make_error("Failed to restart: " + ec.message());

    sys::SpawnOptions options;
    options.program = program;
    options.args = sys::program_arguments();
    options.working_dir = cwd;
    // The environment the process started with, not what libraries have
    // added to it since.
    sys::Environment environment;
    for (const auto& entry : nul_separated("/proc/self/environ")) {
        const auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        environment.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    options.environment = std::move(environment);

    auto child = sys::spawn(options);
    if (!child) return make_error("Failed to restart: " + child.error());
    return {};
}

}  // namespace fennic::shell
