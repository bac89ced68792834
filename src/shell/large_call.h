#pragma once
// Calls too large for the message path: the bridge script of the page sends
// them as the body of a POST request to a URI scheme of the shell's own.
// The body is a bridge message like any other (stamp, then the call), read
// straight into memory as it arrives.
//
// Any script of the page can address that scheme, not only the bridge
// script, so a request is admitted only when, on top of the rules of the
// message path, its token names a live page of the requesting view (a token
// that the bridge script made known over the message path, which only that
// script can reach) and the Origin header that the engine set agrees with
// the stamp.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/bridge.h"
#include "shell/origin.h"
#include "shell/page.h"

namespace fennic::shell {

// The scheme, and the one address of it that takes calls.
inline constexpr std::string_view kLargeCallScheme = "fennic-call";
inline constexpr std::string_view kLargeCallAddress = "fennic-call://bridge/call";

// What the request says before its body is read: the method and, when the
// engine gave it, the body's length. Anything else than a POST, or a body
// declared larger than a message may be, is refused unread.
Result<void> check_large_call_request(std::string_view method, std::optional<std::size_t> declared_size);

// Collects a request body as it arrives and splits it where the call's JSON
// ends: the stamp and the JSON stay in a small head, the raw argument text
// that follows goes to a buffer of its own, which becomes the argument
// without another copy.
class LargeCallBody {
public:
    explicit LargeCallBody(std::optional<std::size_t> declared_size) : declared_(declared_size) {}

    // Where the next bytes go: never empty.
    std::span<char> space();
    // `n` bytes were written at the start of space(). Fails once the body is
    // larger than a message may be.
    Result<void> commit(std::size_t n);

    // True once the call's JSON has ended and the raw text has begun: the
    // head may then be judged before the rest is read.
    bool head_complete() const { return tail_.has_value(); }
    // The body has ended.
    void finish();

    // The stamp with the call's JSON (whole once head_complete() or after
    // finish()), and the raw argument text when the call has one.
    std::string_view head() const { return std::string_view(head_).substr(0, head_used_); }
    std::optional<std::string>& tail() { return tail_; }
    std::size_t size() const { return received_; }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kTailRead = 4 * 1024 * 1024;
    // Stamp lines and the JSON line: the newline that ends the fourth line
    // starts the raw text.
    static constexpr int kHeadLines = 4;

    std::optional<std::size_t> declared_;
    std::string head_;
    std::size_t head_used_ = 0;
    int newlines_ = 0;
    std::optional<std::string> tail_;
    std::size_t tail_used_ = 0;
    std::size_t received_ = 0;
};

// The admission of a large call, on top of the message path's: the stamp
// (window, frame, origin), then the Origin header against the stamp, then
// the token against the live pages of the view. Gives the calling page.
Result<std::shared_ptr<Page>> admit_large_call(const CallerPolicy& policy, const std::string& window_label,
                                               const PageRegistry& pages, const InboundMessage& message,
                                               std::optional<std::string_view> origin_header);

// The headers of every answer to a large-call request: the reply travels
// as text the bridge script may read, and nothing of it is stored.
inline constexpr std::string_view kLargeCallReplyType = "application/json";

}  // namespace fennic::shell
