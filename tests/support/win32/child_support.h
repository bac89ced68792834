#pragma once
// What the Windows process tests share besides the plain children of
// child_process.h: waiting for a sys::Child, reading a file, a process opened
// by id, and a guard that ends a child a failed test left running.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/win32/child_process.h"
#include "sys/process.h"

namespace fennic::test {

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
