#include "sys/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<fs::path> folder;
    // The path is copied before the shell's buffer is freed; the free runs on failure too and
    // accepts null.
    if (SUCCEEDED(hr) && raw != nullptr) folder = fs::path(std::wstring(raw));
    ::CoTaskMemFree(raw);
    return folder;
}

using GetTempPath2Function = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W exists from Windows 10 build 20348 and Windows 11 on; older
// systems (and Wine 8) have only GetTempPathW, which answers the same for an
// ordinary user.
GetTempPath2Function temp_path_query() {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<GetTempPath2Function>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetTempPath2W")));
}

}  // namespace

fs::path temp_dir() {
    const GetTempPath2Function query2 = temp_path_query();
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = query2 != nullptr ? query2(MAX_PATH + 1, buffer) : ::GetTempPathW(MAX_PATH + 1, buffer);
    // A length above MAX_PATH is the size a larger buffer would need, not a count of characters
    // written, so the buffer must not be read then.
    if (length == 0 || length > MAX_PATH) return fs::path(L"C:\\Windows\\Temp\\");
    return fs::path(std::wstring(buffer, length));
}

std::optional<fs::path> executable_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A path that does not fit is cut off and the returned length equals the buffer size, so
        // only a smaller length proves the path whole.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        // Doubling from 260 gives 520, 1040 and so on up to 33280, where a path that still does
        // not fit ends the search.
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    const fs::path exe(buffer);
    if (!exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::optional<fs::path> local_app_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::optional<fs::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<fs::path> local_app_data_env() {
    const DWORD needed = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), needed);
    // The first call counts the closing NUL, the second does not: "C:\A" gives 5, then 4. A result
    // of `needed` or more means the variable grew between the calls.
    if (length == 0 || length >= needed) return std::nullopt;
    value.resize(length);
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> user_folder(UserFolder folder) {
    switch (folder) {
        case UserFolder::Documents: return known_folder(FOLDERID_Documents);
        case UserFolder::Pictures: return known_folder(FOLDERID_Pictures);
        case UserFolder::Videos: return known_folder(FOLDERID_Videos);
        case UserFolder::Desktop: return known_folder(FOLDERID_Desktop);
        case UserFolder::Downloads: return known_folder(FOLDERID_Downloads);
    }
    return std::nullopt;
}

std::string path_to_text(const fs::path& path) { return win32::to_utf8(path.native()); }

}  // namespace fennic::sys
