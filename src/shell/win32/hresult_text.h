#pragma once
// The text of a failed HRESULT, as the window shell reports WebView2's errors.
#include <windows.h>

#include <string>

namespace fennic::shell::win32 {

// "{system message} (HRESULT 0x80070002)"; an HRESULT that wraps a Win32
// error code gets that code's message.
std::string hresult_text(HRESULT result);

}  // namespace fennic::shell::win32
