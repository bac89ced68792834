#pragma once
// Child processes for the Windows tests, started straight with CreateProcessW
// (the tests of the program's own facilities must not depend on its process
// code), and ended by their handles when the objects go.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennic::test {

using WinEnvList = std::vector<std::pair<std::string, std::string>>;

// A path of the build machine (the tests run under Wine) as the Windows
// program sees it: on drive Z:, with backslashes.
std::filesystem::path host_path(const std::string& linux_path);

// node.exe of the Windows build.
std::filesystem::path windows_node();

// Started in a folder of the test's choosing, with extra environment
// variables and its standard output and error in a file; `started()` says
// whether it runs.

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

// Started in this program's folder; throws when it cannot be started.
class ChildProcess {
public:
    // Starts `program` with `args` and this process's environment plus
    // `env`; standard streams go to `output` (created) when given, else
    // nowhere. Throws when the process cannot be started.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {},
                 const std::filesystem::path& output = {});
    // Terminates the process if it still runs and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    DWORD pid() const { return pid_; }
    bool running() const;

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// The folder of the running test program.
std::filesystem::path test_program_dir();

// Waits for the condition, checking it every few milliseconds.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);


// The decimal number that `child` writes into `file` (by rename, so never
// half written), once it can be read; absent when the child ended first or
// `limit` passed. Reading is retried: just after the rename the writer may
// still hold the file open without sharing it.
std::optional<unsigned long> wait_for_number_file(const ChildProcess& child, const std::filesystem::path& file,
                                                  std::chrono::milliseconds limit);

}  // namespace fennic::test
