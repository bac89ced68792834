#pragma once
// The text of a Windows error code, as the Win32 implementations report it.
#include <string>

namespace fennic::sys::win32 {

// "{system message} (os error {code})" for a GetLastError() code.
std::string system_error_text(unsigned long code);

}  // namespace fennic::sys::win32
