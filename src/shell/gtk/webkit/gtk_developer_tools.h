#pragma once
// The engine's developer tools in a view of a development build: WebKit's
// developer extras (the context menu's "Inspect Element") and F12, which
// opens the inspector as a browser's key does.
#include <webkit2/webkit2.h>

namespace fennic::shell::gtk {

// For the view's whole life.
void offer_developer_tools(WebKitWebView* view);

}  // namespace fennic::shell::gtk
