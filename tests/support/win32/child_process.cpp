#include "support/win32/child_process.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sys/win32/wide_text.h"
#include "sys/windows_command_line.h"

namespace fennic::test {
namespace {

std::wstring upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(::towupper(c));
    return text;
}

// This process's environment with `extra` set on top, as a block for
// CreateProcessW. Names are compared without regard to case, as Windows does.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::map<std::wstring, std::wstring> vars;  // upper-case name -> "name=value"
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const auto eq = text.find(L'=', 1);
        if (eq == std::wstring::npos) continue;
        vars[upper(text.substr(0, eq))] = text;
    }
    ::FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : extra) {
        const std::wstring wide_name = sys::win32::to_wide(name);
        vars[upper(wide_name)] = wide_name + L"=" + sys::win32::to_wide(value);
    }
    std::wstring out;
    for (const auto& [key, entry] : vars) {
        out += entry;
        out += L'\0';
    }
    out += L'\0';
    return out;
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

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace fennic::test

namespace fennic::test {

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
