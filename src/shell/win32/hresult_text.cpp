/*
 * Turns an HRESULT into one line of UTF-8 text, the system's message followed by the full code in
 * hex.
 */
#include "shell/win32/hresult_text.h"

#include <cstdio>

#include "sys/win32/wide_text.h"

namespace fennic::shell::win32 {

std::string hresult_text(HRESULT result) {
    // 0x80070002 has the Win32 facility, so code 2 is looked up; 0x80004003 has another and is
    // looked up whole.
    const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<DWORD>(result);
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When no message is found, the buffer stays null and the length 0, giving an empty string and
    // later "unknown error".
    std::wstring message(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) ::LocalFree(buffer);
    // System messages end in a line break, which would split the caller's sentence.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(static_cast<DWORD>(result)));
    std::string text = message.empty() ? std::string("unknown error") : sys::win32::to_utf8(message);
    return text + " (HRESULT " + hex + ")";
}

}  // namespace fennic::shell::win32
