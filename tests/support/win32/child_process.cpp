/*
 * Starts a process with CreateProcessW, passing it a merged environment and one output file, and
 * keeps its handle for waiting and ending. A failed start throws nothing: process_ stays null,
 * started() reports it, and the waiting and ending methods then do nothing. The destructor ends a
 * child that still runs before closing the handle.
 */
#include "support/win32/child_process.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <thread>

#include "sys/win32/wide_text.h"
#include "sys/windows_command_line.h"

namespace fennic::test {
namespace {

using sys::win32::to_wide;

// Windows ignores case in variable names, so an extra "PATH" must land on the inherited "Path"
// entry instead of adding a second one. The map keeps the spelling it saw first.
struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    }
};

// This process's environment with the given variables set, as the block
// CreateProcessW takes (sorted, as the system keeps it).
std::wstring environment_block(const WinEnvList& extra) {
    std::map<std::wstring, std::wstring, NoCaseLess> variables;
    std::vector<std::wstring> drive_entries;  // "=C:=C:\…" entries keep their place first
    LPWCH strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        // The search starts at 1 because drive entries begin with "=". For "TMP=C:\t" it finds 3,
        // giving the name "TMP" and the value "C:\t".
        const auto equals = text.find(L'=', 1);
        if (text[0] == L'=' || equals == std::wstring::npos) {
            drive_entries.push_back(text);
            continue;
        }
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    ::FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : extra) variables[to_wide(name)] = to_wide(value);
    std::wstring block;
    for (const auto& entry : drive_entries) block += entry + L'\0';
    for (const auto& [name, value] : variables) block += name + L'=' + value + L'\0';
    // Each entry carries its own terminating null; this additional one marks the end of the block.
    block += L'\0';
    return block;
}

}  // namespace

Win32Child::Win32Child(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::filesystem::path& output, const WinEnvList& env) {
    // The TRUE makes the file handle inheritable, without which the child could not use it as its
    // standard output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Output and error share this one handle, opened for appending so that writes go to the end of
    // the file. The share flags let a test read the file while the child runs.
    HANDLE out = ::CreateFileW(output.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
    // CreateProcessW may modify the command line in place, so it gets a writable string of its
    // own.
    std::wstring command_line = to_wide(sys::windows_command_line(sys::win32::to_utf8(program.wstring()), args));
    std::wstring environment = environment_block(env);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), cwd.c_str(), &startup,
                         &info)) {
        process_ = info.hProcess;
        thread_id_ = info.dwThreadId;
        ::CloseHandle(info.hThread);
    }
    ::CloseHandle(out);
}

Win32Child::~Win32Child() {
    terminate();
    if (process_ != nullptr) ::CloseHandle(process_);
}

std::optional<DWORD> Win32Child::wait_for_exit(std::chrono::milliseconds limit) {
    if (process_ == nullptr) return std::nullopt;
    // A limit of zero only polls. Nothing is returned both for a child still running and for one
    // that never started.
    if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
}

void Win32Child::terminate() {
    // A child that has already ended is left alone. Otherwise the wait after TerminateProcess
    // matters, because that call returns before the process is really gone.
    if (process_ == nullptr || ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return;
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
}

std::filesystem::path test_program_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length is complete. The buffer then doubles, from 260 to 520 and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path();
}

}  // namespace fennic::test
