// A stand-in document handler for tests: "record_arguments OUT ARG..." writes
// its arguments after OUT, as Windows splits its command line, one per line
// in UTF-8, to the file OUT. The file appears whole (written beside it, then
// moved into place), so a test that waits for it never reads half of it.
// When FENNIC_RECORD_ARGUMENTS names a file, every argument is written there
// instead: so it stands in for a program whose arguments are not a test's to
// choose (the program an installer starts again).
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back();
    return text;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) return 2;
    wchar_t named[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"FENNIC_RECORD_ARGUMENTS", named, 32768);
    const bool from_environment = length > 0 && length < 32768;
    if (!from_environment && count < 2) return 2;
    const int first = from_environment ? 1 : 2;
    std::string text;
    for (int i = first; i < count; ++i) text += utf8(arguments[i]) + "\n";
    const std::wstring out = from_environment ? std::wstring(named, length) : std::wstring(arguments[1]);
    const std::wstring part = out + L".part";
    const HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    ::CloseHandle(file);
    if (!ok || !::MoveFileExW(part.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING)) return 4;
    ::LocalFree(arguments);
    return 0;
}
