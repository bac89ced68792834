/*
 * Gives the Windows process tests their path conversion, polling and cleanup of processes known
 * only by id. wait_until is the common polling loop, and wait_for_exit is built on it by asking
 * the child's status in each round.
 */
#include "support/win32/child_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace fennic::test {

std::filesystem::path host_path(const std::string& linux_path) {
    std::string text = "Z:" + linux_path;
    std::replace(text.begin(), text.end(), '/', '\\');
    return std::filesystem::path(text);
}

std::filesystem::path windows_node() { return host_path(FENNIC_WINDOWS_NODE); }

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is tested before the deadline, so it runs at least once even with a limit
        // of zero.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<sys::ExitStatus> wait_for_exit(sys::Child& child, std::chrono::milliseconds limit) {
    std::optional<sys::ExitStatus> status;
    wait_until(
        [&] {
            auto asked = sys::try_wait(child);
            // A failed query counts as not ended yet, so polling goes on until the limit.
            if (asked.ok() && asked->has_value()) status = **asked;
            return status.has_value();
        },
        limit);
    return status;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The three rights serve the waits, the destructor's TerminateProcess and exit_code. The handle is
// null when the process cannot be opened, so check valid() first.
OpenedProcess::OpenedProcess(DWORD id)
    : handle_(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {}

OpenedProcess::~OpenedProcess() {
    if (handle_ == nullptr) return;
    if (::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(handle_, 1);
        ::WaitForSingleObject(handle_, INFINITE);
    }
    ::CloseHandle(handle_);
}

bool OpenedProcess::ended_within(std::chrono::milliseconds limit) const {
    return ::WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

// STILL_ACTIVE is also the number 259, so wait with ended_within before relying on this value.
DWORD OpenedProcess::exit_code() const {
    DWORD code = 0;
    if (!::GetExitCodeProcess(handle_, &code)) return STILL_ACTIVE;
    return code;
}

}  // namespace fennic::test
