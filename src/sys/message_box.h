#pragma once
// A modal error message with one OK button and no owner window; on standard
// error when no display can be opened.
// Implementations: Linux: sys/gtk/message_box.cpp; Windows: sys/win32/message_box.cpp.
#include <string>

namespace fennic::sys {

void show_error_box(const std::string& title, const std::string& text);

}  // namespace fennic::sys
