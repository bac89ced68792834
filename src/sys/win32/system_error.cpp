#include "sys/win32/system_error.h"

#include <windows.h>

#include "sys/win32/wide_text.h"

namespace fennic::sys::win32 {

std::string system_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    // The system's messages end with a line break (and often a full stop
    // before it); the text ends at the last word.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.pop_back();
    }
    if (message.empty()) message = L"Unknown error";
    return to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace fennic::sys::win32
