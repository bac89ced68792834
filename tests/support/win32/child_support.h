#pragma once
// What the Windows process tests share: the test programs' paths as Windows
// sees them, waiting with a generous limit, and a guard that ends a child
// a failed test left running.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "sys/process.h"

namespace fennic::test {

// A path of the Linux host as a Windows program under Wine reaches it:
// "/work/x" becomes "Z:\work\x".
std::filesystem::path host_path(const std::string& linux_path);

// node.exe for Windows.
std::filesystem::path windows_node();

// Polls the condition every 20 ms until it holds or the limit passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The child's status once it has ended; nothing when it still runs after
// the limit.
std::optional<sys::ExitStatus> wait_for_exit(sys::Child& child, std::chrono::milliseconds limit);

// The whole text of a file; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// A process opened by its id for waiting and for ending it; the handle keeps
// the id from being given to another process meanwhile.
class OpenedProcess {
public:
    explicit OpenedProcess(DWORD id);
    ~OpenedProcess();  // ends the process when it still runs
    OpenedProcess(const OpenedProcess&) = delete;
    OpenedProcess& operator=(const OpenedProcess&) = delete;

    bool valid() const { return handle_ != nullptr; }
    // Whether it has ended within the limit.
    bool ended_within(std::chrono::milliseconds limit) const;
    // Its exit code once ended (STILL_ACTIVE before).
    DWORD exit_code() const;

private:
    HANDLE handle_ = nullptr;
};

// Ends the child at the end of the test unless kill_and_wait already has.
struct ChildGuard {
    sys::Child& child;
    ~ChildGuard() {
        if (child.native) sys::kill_and_wait(child, true);
    }
};

}  // namespace fennic::test
