#pragma once
// The one admission of a page's call, whichever way it came: the engine's
// script messages, the web process's connection, a large-call request or
// WebView2's web messages. Each transport says what it received and how
// far it can vouch for it; the rules themselves are all here.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/origin.h"
#include "shell/page.h"

namespace fennic::shell {

// The bridge's own error texts.
inline constexpr const char* kMalformedMessage = "malformed bridge message";
inline constexpr const char* kPageGone = "the page that made this call has gone away";
inline constexpr const char* kWindowClosed = "the window closed before the command ran";
inline constexpr const char* kUnknownPage = "the call names no page of this window";
inline constexpr const char* kStampNotTheRequestsOrigin = "the call's stamp does not match the origin of its request";

struct ReceivedCall {
    CallerStamp stamp;
    std::string_view page_token;
    // Only a transport in order with the view's navigation (the engine's
    // own messages) may make a page known by its first call; on any other
    // way a call after its page has ended would pass for a new page.
    bool may_introduce_page = false;
    // For a large-call request: the Origin header the engine itself wrote,
    // which the stamp (written by the bridge script) must agree with.
    bool origin_named_by_engine = false;
    std::optional<std::string_view> engine_origin = std::nullopt;
};

// The calling page, or why the call is refused: the stamp against the
// policy, the engine's origin against the stamp, then the token against
// the view's pages.
Result<std::shared_ptr<Page>> admit_call(const CallerPolicy& policy, PageRegistry& pages, const ReceivedCall& call);

}  // namespace fennic::shell
