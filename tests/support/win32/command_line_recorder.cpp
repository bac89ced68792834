// A test program that stands in for a system tool: it writes the command
// line it was given, as UTF-8, to the file named by
// FENNIC_RECORDED_COMMAND_LINE, writes FENNIC_RECORDER_STDERR (if set) to
// its standard error and exits with FENNIC_RECORDER_EXIT_CODE (default 0);
// 4 when it cannot record.
#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
    if (length == 0 || length >= 4096) return {};
    return std::wstring(value, length);
}

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                          nullptr);
    return text;
}

bool write_all(HANDLE out, const std::string& text) {
    DWORD written = 0;
    return ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace

int main() {
    const std::wstring file = variable(L"FENNIC_RECORDED_COMMAND_LINE");
    if (file.empty()) return 4;
    HANDLE out = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 4;
    const bool recorded = write_all(out, utf8(::GetCommandLineW()));
    ::CloseHandle(out);
    if (!recorded) return 4;

    const std::string error_text = utf8(variable(L"FENNIC_RECORDER_STDERR"));
    if (!error_text.empty()) write_all(::GetStdHandle(STD_ERROR_HANDLE), error_text);
    const std::wstring code = variable(L"FENNIC_RECORDER_EXIT_CODE");
    return code.empty() ? 0 : std::stoi(code);
}
