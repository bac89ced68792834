#pragma once
// The deferred cleanup helper's command line: a script that waits until this
// program's process has gone, then deletes each remaining target with
// retries. Pure text work, so both platforms' forms are built and tested
// everywhere; the running platform picks its own (cleanup_helper.h).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fennic::commands {

struct HelperCommand {
    std::filesystem::path program;
    std::vector<std::string> args;  // without the program itself
};

// POSIX shell: the text enclosed in single quotes, each ' written as '\''.
// Every other byte, newlines included, stands for itself inside the quotes.
std::string shell_single_quoted(std::string_view text);

// A /bin/sh script: up to 120 checks 500 ms apart (`kill -0`) for the
// processes to be gone (all of them), then for each target up to 40 attempts
// 500 ms apart to delete it (`rm -rf`, links removed as links) until nothing
// is left at the path. Targets are passed as their native bytes, so any file
// name survives.
std::string posix_cleanup_script(const std::vector<std::filesystem::path>& targets,
                                 const std::vector<std::int64_t>& pids);
std::string posix_cleanup_script(const std::vector<std::filesystem::path>& targets, std::int64_t pid);
HelperCommand posix_cleanup_command(const std::vector<std::filesystem::path>& targets,
                                    const std::vector<std::int64_t>& pids);
HelperCommand posix_cleanup_command(const std::vector<std::filesystem::path>& targets, std::int64_t pid);

// PowerShell: the text enclosed in single quotes, with every character that
// PowerShell takes for a single quote doubled: ' and the typographic
// quotes U+2018, U+2019, U+201A and U+201B.
std::string powershell_single_quoted(std::string_view text);

// The PowerShell script with the same waits and retries; targets are UTF-8
// text.
std::string powershell_cleanup_script(const std::vector<std::string>& targets, std::int64_t pid);

// The seven arguments of powershell.exe, the script last.
std::vector<std::string> powershell_cleanup_args(const std::string& script);
HelperCommand powershell_cleanup_command(const std::vector<std::string>& targets, std::int64_t pid);

}  // namespace fennic::commands
