#pragma once
// The scripts that publish the page API, `window.fennic`, in the top frame
// before any script of the page runs: the API (page_api_core.js) joined with
// the platform's transport (page_api_webkit.js, page_api_webview2.js) as
// `transport(core);`, so the API is written once.
//
// On WebKitGTK the script runs in the page's own script world and talks to
// the bridge script of the shell's own world through DOM events whose
// details are JSON text.
#include <string_view>

namespace fennic::shell {

// The DOM event names of that exchange, on the document.
inline constexpr std::string_view kCallEvent = "__fennic_call__";
inline constexpr std::string_view kDeliverEvent = "__fennic_deliver__";

// A channel passed as an argument arrives as this prefix and the channel id.
inline constexpr std::string_view kChannelPrefix = "__fennic_channel__:";

// The page API with the WebKitGTK transport.
std::string_view page_api_script();

// The page API with the WebView2 transport, which posts to the shell with
// window.chrome.webview.postMessage.
std::string_view webview2_page_api_script();

}  // namespace fennic::shell
