#pragma once
// The page-side scripts, each the text of the .js file of the same name in
// this folder, embedded when the program is built (cmake/embed_script.cmake).
#include <string_view>

namespace fennic::shell::scripts {

// page_api.js: publishes `window.fennic` in the page's own script world.
std::string_view page_api();

// bridge_world.js: the bridge's relay in the shell's own script world, with
// quoted "@NAME@" placeholders that the shell fills in.
std::string_view bridge_world();

// page_api_webview2.js: publishes `window.fennic` on WebView2, which has no
// script world of the shell's own.
std::string_view page_api_webview2();

}  // namespace fennic::shell::scripts
