#pragma once
// Starting a process with CreateProcessW, shared by spawn and
// run_capturing_errors: the program search, the command line, the
// environment block, the standard handles and the job object.
#include <windows.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "sys/process.h"
#include "sys/win32/unique_handle.h"

namespace fennic::sys::win32 {

// Whether two variable names are the same variable: Windows compares them
// without regard to case, by its own ordinal upper-casing.
bool same_variable_name(std::wstring_view a, std::wstring_view b);

// The block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: each
// "name=value" ends with a NUL, the block with one more, sorted by name
// without regard to case as Windows keeps it. A later entry replaces an
// earlier one of the same name; entries that cannot be written (empty name,
// '=' inside the name, NUL anywhere) are left out.
std::wstring environment_block(const Environment& env);

// The null device, opened for reading and writing, inheritable so that it
// can become a child's standard stream.
Result<UniqueHandle> open_null_device();

// The child's standard streams. Each must be inheritable; they are the only
// handles of this process that the child receives.
struct StandardHandles {
    HANDLE input;
    HANDLE output;
    HANDLE error;
};

struct StartedProcess {
    UniqueHandle process;
    DWORD id = 0;
    // The job the child was put into, for own_process_group and
    // kill_with_parent; empty otherwise.
    UniqueHandle job;
    bool job_kills_on_close = false;
};

// Starts the program by the options. The error reads
// "{system message} (os error {code})".
Result<StartedProcess> start_process(const SpawnOptions& options, const StandardHandles& handles);

}  // namespace fennic::sys::win32
