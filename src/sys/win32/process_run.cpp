// Running a program to its end on Windows with its standard error captured.
#include "sys/process_run.h"

#include <windows.h>

#include <exception>
#include <thread>

#include "sys/win32/process_start.h"
#include "sys/win32/system_error.h"
#include "sys/win32/unique_handle.h"

namespace fennic::sys {
namespace {

struct Pipe {
    win32::UniqueHandle read;   // this process's end
    win32::UniqueHandle write;  // the child's end, inheritable
};

Result<Pipe> make_pipe() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return make_error(win32::system_error_text(::GetLastError()));
    Pipe pipe{win32::UniqueHandle(read), win32::UniqueHandle(write)};
    if (!::SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0)) {
        return make_error(win32::system_error_text(::GetLastError()));
    }
    return pipe;
}

// Reads until every writer has closed its end; `keep` receives the bytes.
void drain(HANDLE pipe, std::string* keep) {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        if (keep != nullptr) keep->append(buffer, n);
    }
}

}  // namespace

Result<FinishedRun> run_capturing_errors(const SpawnOptions& options) {
    const SpawnOptions plain = run_options(options);

    FENNIC_TRY(null_device, win32::open_null_device());
    FENNIC_TRY(out, make_pipe());
    FENNIC_TRY(err, make_pipe());

    auto started = win32::start_process(plain, {null_device->get(), out->write.get(), err->write.get()});
    // Only the child may hold the write ends, so that reading ends when it does.
    out->write.reset();
    err->write.reset();
    if (!started) return make_error(started.error());

    // Both pipes are drained at once: a program that fills one while this
    // side reads the other would otherwise never end.
    FinishedRun run;
    std::thread output;
    try {
        output = std::thread([pipe = out->read.get()] { drain(pipe, nullptr); });
    } catch (const std::exception&) {
        // No thread for the output: with this end closed the child's writes
        // there fail instead of blocking, and standard error is still read.
        out->read.reset();
    }
    drain(err->read.get(), &run.standard_error);
    if (output.joinable()) output.join();

    if (::WaitForSingleObject(started->process.get(), INFINITE) != WAIT_OBJECT_0) {
        return make_error(win32::system_error_text(::GetLastError()));
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(started->process.get(), &code)) {
        return make_error(win32::system_error_text(::GetLastError()));
    }
    run.status = ExitStatus{ExitStatus::Kind::Code, static_cast<std::uint32_t>(code)};
    return run;
}

}  // namespace fennic::sys
