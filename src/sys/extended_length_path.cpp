/*
 * Recognises the kind of path from its first characters alone, without asking the file system.
 */
#include "sys/extended_length_path.h"

namespace fennic::sys {
namespace {

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

std::wstring with_extended_length_prefix(std::wstring_view full_path) {
    if (full_path.starts_with(L"\\\\?\\") || full_path.starts_with(L"\\\\.\\")) return std::wstring(full_path);
    if (full_path.size() >= 3 && is_letter(full_path[0]) && full_path[1] == L':' && full_path[2] == L'\\') {
        return L"\\\\?\\" + std::wstring(full_path);
    }
    // Comes after the prefix check, since "\\?\" paths also begin with two backslashes and would
    // gain a second prefix here.
    if (full_path.size() > 2 && full_path.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + std::wstring(full_path.substr(2));
    }
    return std::wstring(full_path);
}

}  // namespace fennic::sys
