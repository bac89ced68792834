#include "support/win32/child_process.h"

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sys/win32/wide_text.h"
#include "sys/windows_command_line.h"

namespace fennic::test {
namespace {

using sys::win32::to_wide;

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
    block += L'\0';
    return block;
}

}  // namespace

std::filesystem::path host_path(const std::string& linux_path) {
    std::string path = "Z:" + linux_path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return std::filesystem::path(sys::win32::to_wide(path));
}

std::filesystem::path windows_node() { return host_path(FENNIC_WINDOWS_NODE); }

Win32Child::Win32Child(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::filesystem::path& output, const WinEnvList& env) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileW(output.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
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
    if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return code;
}

void Win32Child::terminate() {
    if (process_ == nullptr || ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return;
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
}

std::filesystem::path test_program_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env,
                           const std::filesystem::path& output) {
    // The child inherits the streams made here and none of this program's
    // own: a process further down that kept the test runner's output pipe
    // would hold the runner until it ended.
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE own = ::GetStdHandle(which);
        if (own != nullptr && own != INVALID_HANDLE_VALUE) ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = ::CreateFileW(output.empty() ? L"NUL" : output.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
        if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
        if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
        throw std::runtime_error("the child's standard streams could not be opened");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring command_line =
        sys::win32::to_wide(sys::windows_command_line(sys::win32::to_utf8(program.wstring()), args));
    std::wstring environment = environment_block(env);
    PROCESS_INFORMATION info{};
    const BOOL started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr,
                                          &startup, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(out);
    ::CloseHandle(in);
    if (!started) throw std::runtime_error("CreateProcessW failed with error " + std::to_string(error));
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
}

ChildProcess::~ChildProcess() {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
}

bool ChildProcess::running() const { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

std::optional<unsigned long> wait_for_number_file(const ChildProcess& child, const std::filesystem::path& file,
                                                  std::chrono::milliseconds limit) {
    std::optional<unsigned long> number;
    wait_until(
        [&] {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream text;
            if (in) text << in.rdbuf();
            const std::string digits = text.str();
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
                number = std::stoul(digits);
                return true;
            }
            return !child.running();
        },
        limit);
    return number;
}

}  // namespace fennic::test
