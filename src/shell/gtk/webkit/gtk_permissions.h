#pragma once
// Answers the web view's permission requests by allow_permission
// (shell/permissions.h); WebKit's own handling shows the notifications that
// are allowed as the desktop's.
#include <webkit2/webkit2.h>

#include <optional>

#include "shell/origin.h"

namespace fennic::shell::gtk {

// Connects the answers to the view for the view's whole life.
void answer_permission_requests(WebKitWebView* view, const std::optional<Origin>& home);

}  // namespace fennic::shell::gtk
