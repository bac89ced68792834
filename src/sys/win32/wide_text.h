#pragma once
// UTF-8 text and the system's UTF-16 strings, for the Win32 implementations.
#include <string>
#include <string_view>

namespace fennic::sys::win32 {

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

// UTF-8 to UTF-16; each invalid UTF-8 sequence becomes U+FFFD.
std::wstring to_wide(std::string_view text);

}  // namespace fennic::sys::win32
