/*
 * Writes and reads the length-prefixed frames of the page-call connection. Bytes of any split go
 * in through feed(), and next() is called until it gives nothing, since one read may hold several
 * frames or only part of one.
 */
#include "shell/page_call_frames.h"

namespace fennic::shell {
namespace {

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The caller makes sure that `bytes` bytes exist at `at`. Going through unsigned char keeps a byte
// of 0x80 or more from being sign-extended over the higher ones.
std::uint64_t get(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return value;
}

}  // namespace

std::string page_call_reply_body(std::uint64_t deliveries_before, std::string_view reply_json) {
    std::string body = std::to_string(deliveries_before);
    body += '\n';
    body.append(reply_json);
    return body;
}

// Body "hi" with number 1 and page 5 gives 18 bytes: 02 00 00 00, 01 00 00 00, 05 and seven zeros,
// then "hi".
std::string encode_page_call_frame(std::uint32_t number, std::uint64_t page, std::string_view body) {
    std::string frame;
    frame.reserve(kPageCallHeaderBytes + body.size());
    put(frame, body.size(), 4);
    put(frame, number, 4);
    put(frame, page, 8);
    frame.append(body);
    return frame;
}

void PageCallFrameReader::feed(std::string_view bytes) {
    // Bytes already handed out are dropped before the buffer would grow.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 0 && buffer_.size() + bytes.size() > buffer_.capacity()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

Result<std::optional<PageCallFrame>> PageCallFrameReader::next() {
    const std::string_view unread = std::string_view(buffer_).substr(start_);
    if (unread.size() < kPageCallHeaderBytes) return std::optional<PageCallFrame>();
    const std::size_t length = get(unread, 0, 4);
    // Checked on the header alone, before waiting for the body. The error consumes nothing, so
    // calling again gives it again.
    if (length > max_body_) {
        return make_error("a frame of " + std::to_string(length) + " bytes is larger than " +
                          std::to_string(max_body_));
    }
    if (unread.size() < kPageCallHeaderBytes + length) return std::optional<PageCallFrame>();
    PageCallFrame frame;
    frame.number = static_cast<std::uint32_t>(get(unread, 4, 4));
    frame.page = get(unread, 8, 8);
    frame.body.assign(unread.substr(kPageCallHeaderBytes, length));
    start_ += kPageCallHeaderBytes + length;
    return std::optional<PageCallFrame>(std::move(frame));
}

}  // namespace fennic::shell
