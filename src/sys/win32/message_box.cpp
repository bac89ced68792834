/*
 * Converts a title and a text to wide strings and shows them in an ownerless error box, blocking
 * until it is dismissed.
 */
#include "sys/message_box.h"

#include <windows.h>

#include "sys/win32/wide_text.h"

namespace fennic::sys {

void show_error_box(const std::string& title, const std::string& text) {
    const std::wstring wide_title = win32::to_wide(title);
    const std::wstring wide_text = win32::to_wide(text);
    ::MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace fennic::sys
