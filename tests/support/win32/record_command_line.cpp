// A stand-in for an update installer, started by the install tests through
// the shell: it writes its process id and the command line it was given
// (UTF-8, one a line) to the file named by FENNIC_RECORD_FILE, sets the event
// named by FENNIC_RECORD_DONE, and then stays until the event named by
// FENNIC_RECORD_RELEASE is set (or two minutes pass), so that the test can
// take hold of the process and see it end.
#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::wstring file = variable(L"FENNIC_RECORD_FILE");
    if (file.empty()) return 2;
    const std::string record = std::to_string(GetCurrentProcessId()) + "\n" + utf8(GetCommandLineW()) + "\n";
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    const BOOL ok = WriteFile(out, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(out);
    if (!ok || written != record.size()) return 4;

    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, variable(L"FENNIC_RECORD_DONE").c_str());
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, variable(L"FENNIC_RECORD_RELEASE").c_str());
    if (done == nullptr || release == nullptr) return 5;
    SetEvent(done);
    WaitForSingleObject(release, 120000);
    CloseHandle(done);
    CloseHandle(release);
    return 0;
}
