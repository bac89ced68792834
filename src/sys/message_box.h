#pragma once
// A modal error message with one OK button and no owner window; on standard
// error when no display can be opened.
#include <string>

namespace fennic::sys {

void show_error_box(const std::string& title, const std::string& text);

}  // namespace fennic::sys
