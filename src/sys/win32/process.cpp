// Child processes on Windows: CreateProcessW, the process handle kept beside
// the id, job objects for process groups and for children that must die
// with this process.
#include "sys/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include "sys/win32/process_start.h"
#include "sys/win32/system_error.h"
#include "sys/win32/unique_handle.h"

namespace fennic::sys {
namespace {

// What Child::native points to.
struct ChildHandles {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    bool job_kills_on_close = false;

    ChildHandles() = default;
    ChildHandles(const ChildHandles&) = delete;
    ChildHandles& operator=(const ChildHandles&) = delete;
    ~ChildHandles() {
        if (process != nullptr) ::CloseHandle(process);
        // A job that kills its members when closed stays open for as long as
        // this process lives, unless kill_and_wait has ended the group: the
        // child is tied to this process, not to the record that names it.
        if (job != nullptr && !job_kills_on_close) ::CloseHandle(job);
    }
};

ChildHandles* handles_of(const Child& child) { return static_cast<ChildHandles*>(child.native.get()); }

}  // namespace

ProcessId current_process_id() { return static_cast<ProcessId>(::GetCurrentProcessId()); }

std::vector<ProcessId> child_process_ids() {
    std::vector<ProcessId> children;
    win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return children;
    // A process whose parent has gone keeps that parent's id, which may have
    // been given to this process since: only processes started after this
    // one can be its children.
    FILETIME own_start{}, unused1{}, unused2{}, unused3{};
    const bool own_known = ::GetProcessTimes(::GetCurrentProcess(), &own_start, &unused1, &unused2, &unused3);
    const DWORD self = ::GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID != self || entry.th32ProcessID == self) continue;
        if (own_known) {
            win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
            FILETIME start{};
            if (process && ::GetProcessTimes(process.get(), &start, &unused1, &unused2, &unused3) &&
                ::CompareFileTime(&start, &own_start) < 0) {
                continue;
            }
        }
        children.push_back(static_cast<ProcessId>(entry.th32ProcessID));
    }
    return children;
}

Result<Child> spawn(const SpawnOptions& options) {
    FENNIC_TRY(null_device, win32::open_null_device());
    const HANDLE null_handle = null_device->get();
    FENNIC_TRY(started, win32::start_process(options, {null_handle, null_handle, null_handle}));

    auto handles = std::make_shared<ChildHandles>();
    handles->process = started->process.release();
    handles->job = started->job.release();
    handles->job_kills_on_close = started->job_kills_on_close;
    Child child;
    child.id = static_cast<ProcessId>(started->id);
    child.native = std::move(handles);
    return child;
}

Result<std::optional<ExitStatus>> try_wait(Child& child) {
    const ChildHandles* handles = handles_of(child);
    if (handles == nullptr || handles->process == nullptr) return make_error(win32::system_error_text(ERROR_INVALID_HANDLE));
    // The handle keeps the ended process's exit code, so the question can be
    // asked again after the child was collected.
    const DWORD waited = ::WaitForSingleObject(handles->process, 0);
    if (waited == WAIT_TIMEOUT) return std::optional<ExitStatus>{};
    if (waited != WAIT_OBJECT_0) return make_error(win32::system_error_text(::GetLastError()));
    DWORD code = 0;
    if (!::GetExitCodeProcess(handles->process, &code)) return make_error(win32::system_error_text(::GetLastError()));
    child.reaped = true;
    return std::optional<ExitStatus>{ExitStatus{ExitStatus::Kind::Code, static_cast<std::uint32_t>(code)}};
}

void kill_and_wait(Child& child, bool whole_group) {
    ChildHandles* handles = handles_of(child);
    if (handles != nullptr && handles->process != nullptr) {
        if (whole_group && handles->job != nullptr) {
            // Everything the child started is in its job too.
            ::TerminateJobObject(handles->job, 1);
            ::CloseHandle(handles->job);
            handles->job = nullptr;
        }
        // Fails with access denied for a process that has already ended,
        // which is as good as success here.
        ::TerminateProcess(handles->process, 1);
        ::WaitForSingleObject(handles->process, INFINITE);
    }
    // Other copies of the record keep the handle and can still read the
    // exit code.
    child.native.reset();
    child.id = -1;
    child.reaped = false;
}

}  // namespace fennic::sys
