#pragma once
// Trims the web view's own context menu to the entries that entries_shown
// (shell/context_menu.h) shows; the inspector's entry stays in a view with
// developer tools.
#include <webkit2/webkit2.h>

namespace fennic::shell::gtk {

// Connects the trimming to the view for the view's whole life.
void trim_context_menu(WebKitWebView* view, bool developer_tools);

}  // namespace fennic::shell::gtk
