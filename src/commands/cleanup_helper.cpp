#include "commands/cleanup_helper.h"

#include "commands/cleanup_script.h"
#include "sys/paths.h"
#include "sys/system_traits.h"

namespace fennic::commands {

Result<sys::Child> start_cleanup_helper(const std::vector<std::filesystem::path>& targets, sys::ProcessId pid) {
    // The vector is spelled out because a bare {pid} would select this same overload and recurse
    // without end.
    return start_cleanup_helper(targets, std::vector<sys::ProcessId>{pid});
}

Result<sys::Child> start_cleanup_helper(const std::vector<std::filesystem::path>& targets,
                                        const std::vector<sys::ProcessId>& pids) {
    HelperCommand command;
    switch (sys::cleanup_script_host()) {
        case sys::ScriptHost::PowerShell: {
            std::vector<std::string> texts;
            for (const auto& target : targets) texts.push_back(sys::path_to_text(target));
            command = powershell_cleanup_command(texts, pids.empty() ? 0 : pids.front());
            break;
        }
        case sys::ScriptHost::PosixShell: command = posix_cleanup_command(targets, pids); break;
    }
    sys::SpawnOptions options;
    options.program = command.program;
    options.args = command.args;
    options.detached = true;
    return sys::spawn(options);
}

}  // namespace fennic::commands
