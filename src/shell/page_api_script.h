#pragma once
// The script that publishes the page API, `window.fennic`, in the page's own
// script world of the top frame, before any script of the page runs. It
// talks to the bridge script of the shell's own world through DOM events
// whose details are JSON text.
#include <string_view>

namespace fennic::shell {

// The DOM event names of that exchange, on the document.
inline constexpr std::string_view kCallEvent = "__fennic_call__";
inline constexpr std::string_view kDeliverEvent = "__fennic_deliver__";

// A channel passed as an argument arrives as this prefix and the channel id.
inline constexpr std::string_view kChannelPrefix = "__fennic_channel__:";

std::string_view page_api_script();

}  // namespace fennic::shell
