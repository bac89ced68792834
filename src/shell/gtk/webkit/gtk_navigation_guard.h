#pragma once
// Keeps a web view's document on the program's own server: WebKit's policy
// decisions, the main frame's failed loads and new-window requests are
// answered by decide_navigation.
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/navigation.h"
#include "shell/origin.h"

namespace fennic::shell::gtk {

// Connects the guard to the view for the view's whole life. Addresses that go
// to the default browser are opened through the same service as the
// open_external_url command. While `notice` says a notice is shown, the
// notice's rule (decide_navigation_under_notice) holds instead.
void guard_navigation(WebKitWebView* view, const Origin& home, std::shared_ptr<NoticeState> notice);

}  // namespace fennic::shell::gtk
