#pragma once
// The page-side scripts, each the text of the .js file of the same name in
// this folder, embedded when the program is built (cmake/embed_script.cmake).
#include <string_view>

namespace fennic::shell::scripts {

// page_api_core.js: the page API, `window.fennic`, without its transport;
// page_api_script.h joins it with one of the two transports below.
std::string_view page_api_core();

// page_api_webkit.js: the page API's transport on WebKitGTK, in the page's
// own script world.
std::string_view page_api_webkit();

// bridge_world.js: the bridge's relay in the shell's own script world, with
// quoted "@NAME@" placeholders that the shell fills in.
std::string_view bridge_world();

// page_api_webview2.js: the page API's transport on WebView2, which has no
// script world of the shell's own.
std::string_view page_api_webview2();

}  // namespace fennic::shell::scripts
