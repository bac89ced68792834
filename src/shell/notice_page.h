#pragma once
// The document of a shell notice (app.h), the same for every web engine.
#include <string>

#include "shell/app.h"

namespace fennic::shell {

// The id of the notice's button, which each backend ties to the notice's
// action by its own means.
inline constexpr const char* kNoticeButtonId = "fennic-notice-button";

// A whole HTML document: the heading, the text and the button, the texts
// escaped. It holds no script: nothing in it reaches the shell by itself.
std::string notice_document(const ShellNotice& notice);

}  // namespace fennic::shell
