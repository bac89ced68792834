#pragma once
// The frames of the page-call connection: a private socket between the
// shell and each of the web engine's web processes, over which the bridge
// script's small calls travel instead of the engine's own script messages.
// A round trip over the engine's message path costs about three of this
// one: it crosses threads on both sides and converts every message to and
// from a script value.
//
// Every frame is a header of 16 bytes, little-endian: the body's length
// (u32), the call's number (u32) and the web page's id (u64), then the body.
//   web process -> shell: first a hello, number 0, whose body is the secret
//     the shell gave the web processes; then calls, numbered from 1, each
//     with the id of the page whose bridge script made it and, as body, the
//     message as on the message path (stamp, then the call).
//   shell -> web process: the reply to a call, with the call's number and
//     page id 0; its body is page_call_reply_body().
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::shell {

inline constexpr std::size_t kPageCallHeaderBytes = 16;
// Small calls only: the bridge script sends anything of 64 KiB characters
// or more by the large-call request. A reply may be larger.
inline constexpr std::size_t kMaxPageCallBytes = 1024u * 1024u;
inline constexpr std::size_t kMaxPageReplyBytes = 64u * 1024u * 1024u;
inline constexpr std::uint32_t kPageCallHello = 0;

struct PageCallFrame {
    std::uint32_t number = 0;
    std::uint64_t page = 0;
    std::string body;
};

// The body of a reply: the number of deliveries (events and channel
// messages) the shell had sent to the calling page before the reply, a
// newline, then the reply's JSON text. Deliveries travel by the engine and
// may arrive after the reply; the bridge script holds the reply until they
// have come, so that the page sees everything in the order it was sent.
std::string page_call_reply_body(std::uint64_t deliveries_before, std::string_view reply_json);

std::string encode_page_call_frame(std::uint32_t number, std::uint64_t page, std::string_view body);

// Cuts the bytes read from a connection into frames. A frame whose body is
// longer than the reader's limit is an error, and the connection must end.
class PageCallFrameReader {
public:
    explicit PageCallFrameReader(std::size_t max_body) : max_body_(max_body) {}

    void feed(std::string_view bytes);
    // The next whole frame, or nothing until more bytes arrive.
    Result<std::optional<PageCallFrame>> next();

private:
    std::size_t max_body_;
    std::string buffer_;
    std::size_t start_ = 0;  // where the unread bytes begin
};

}  // namespace fennic::shell
