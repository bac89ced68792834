#pragma once
// A child process for the Windows tests, started with CreateProcessW in a
// folder of the test's choosing, with extra environment variables and its
// standard output and error in a file. Ended by its handle when the object
// goes and it still runs.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/win32/child_support.h"

namespace fennic::test {

using WinEnvList = std::vector<std::pair<std::string, std::string>>;

class Win32Child {
public:
    // Arguments in UTF-8, quoted by the Windows command-line rule.
    Win32Child(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& cwd, const std::filesystem::path& output, const WinEnvList& env = {});
    ~Win32Child();
    Win32Child(const Win32Child&) = delete;
    Win32Child& operator=(const Win32Child&) = delete;

    bool started() const { return process_ != nullptr; }
    // The exit code, or nothing while it still runs after the limit.
    std::optional<DWORD> wait_for_exit(std::chrono::milliseconds limit);
    void terminate();
    DWORD main_thread_id() const { return thread_id_; }
    HANDLE process() const { return process_; }

private:
    HANDLE process_ = nullptr;
    DWORD thread_id_ = 0;
};

// The folder of the running test program.
std::filesystem::path test_program_dir();

// wait_until lives with the other shared helpers.

}  // namespace fennic::test
