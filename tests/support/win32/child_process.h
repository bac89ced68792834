#pragma once
// A child process for the Windows tests, started straight with
// CreateProcessW (the tests of the network code must not depend on the
// program's own process facility) and ended by its handle when the object
// goes.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennic::test {

// A path of the build machine (the tests run under Wine) as the Windows
// program sees it: on drive Z:, with backslashes.
std::filesystem::path host_path(const std::string& linux_path);

// node.exe of the Windows build.
std::filesystem::path windows_node();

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

// Calls `done` until it says yes or `limit` has passed; whether it did.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The decimal number that `child` writes into `file` (by rename, so never
// half written), once it can be read; absent when the child ended first or
// `limit` passed. Reading is retried: just after the rename the writer may
// still hold the file open without sharing it.
std::optional<unsigned long> wait_for_number_file(const ChildProcess& child, const std::filesystem::path& file,
                                                  std::chrono::milliseconds limit);

}  // namespace fennic::test
