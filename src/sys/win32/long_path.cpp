/*
 * Makes a path absolute, then applies with_extended_length_prefix; empty or already prefixed paths
 * return unchanged.
 */
#include <windows.h>

#include "sys/extended_length_path.h"
#include "sys/win32/file_handle.h"

namespace fennic::sys::win32 {

std::wstring long_path(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.empty() || given.starts_with(L"\\\\?\\")) return given;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return given;
        // A 300-character result first returns 301, terminator included; the retry with 301 then
        // returns 300 and fits.
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    return with_extended_length_prefix(full);
}

}  // namespace fennic::sys::win32
