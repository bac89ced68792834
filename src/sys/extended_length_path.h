#pragma once
// Windows' extended-length path form, "\\?\C:\..." and "\\?\UNC\server\...",
// which lifts the 260-character limit of the file functions. In that form
// the system takes the path literally: "/" is not a separator and "." and
// ".." are not resolved, so only a full path, already normalised, is put into
// it. Pure text, checked on every system.
// Implementations: both platforms: sys/extended_length_path.cpp.
#include <string>
#include <string_view>

namespace fennic::sys {

// `full_path` (as GetFullPathNameW gives it: absolute, "\" separators, no
// "." or ".." parts) in the extended-length form: "C:\x" becomes "\\?\C:\x",
// "\\server\share\x" becomes "\\?\UNC\server\share\x". A path already in that
// form or in the device form ("\\.\"), and anything not absolute, comes back
// unchanged.
std::wstring with_extended_length_prefix(std::wstring_view full_path);

}  // namespace fennic::sys
