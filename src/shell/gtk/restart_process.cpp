// Starting the program anew on Linux: a new process of the same executable,
// with the arguments, environment and working folder this one started with.
// It is started as the last thing this process does, after the event loop
// has ended, the exit events have run and the application has been
// destroyed; the new process then runs on its own while this one exits.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/application.h"
#include "sys/command_line.h"
#include "sys/linux/proc_files.h"
#include "sys/process.h"

namespace fennic::shell {

Result<void> restart_process() {
    const auto program = sys::proc::executable();
    if (!program) return make_error("Failed to restart: " + program.error());
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return make_error("Failed to restart: " + ec.message());

    sys::SpawnOptions options;
    options.program = *program;
    options.args = sys::program_arguments();
    options.working_dir = cwd;
    // The environment the process started with, not what libraries have
    // added to it since.
    sys::Environment environment;
    for (const auto& entry : sys::proc::start_environment()) {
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
