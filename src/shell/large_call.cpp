#include "shell/large_call.h"

#include <algorithm>
#include <cstring>

#include "sys/large_buffer.h"

namespace fennic::shell {
namespace {

Error too_large(std::optional<std::size_t> size) {
    return make_error("the call is too large: " + (size ? std::to_string(*size) : "over " + std::to_string(kMaxMessageBytes)) +
                      " bytes, the limit is " + std::to_string(kMaxMessageBytes));
}

}  // namespace

Result<void> check_large_call_request(std::string_view method, std::optional<std::size_t> declared_size) {
    if (method != "POST") return make_error("malformed bridge message");
    if (declared_size && *declared_size > kMaxMessageBytes) return too_large(declared_size);
    return {};
}

std::span<char> LargeCallBody::space() {
    if (!tail_) {
        if (head_.size() < head_used_ + kChunk) head_.resize(head_used_ + kChunk);
        return {head_.data() + head_used_, head_.size() - head_used_};
    }
    if (tail_used_ == tail_->size()) {
        // Only the part about to be read is filled, so fresh pages are
        // touched once, by the read. A body that sends more than it declared
        // grows the buffer until commit() refuses it at the limit.
        if (tail_->capacity() < tail_used_ + kTailRead) {
            tail_->reserve(std::max(tail_->capacity() * 2, tail_used_ + kTailRead));
            sys::prefer_huge_pages(tail_->data() + tail_used_, tail_->capacity() - tail_used_);
        }
        tail_->resize(std::min(tail_->capacity(), tail_used_ + kTailRead));
    }
    return {tail_->data() + tail_used_, tail_->size() - tail_used_};
}

Result<void> LargeCallBody::commit(std::size_t n) {
    received_ += n;
    if (received_ > kMaxMessageBytes) return too_large(declared_ && *declared_ > kMaxMessageBytes ? declared_ : std::nullopt);
    if (tail_) {
        tail_used_ += n;
        return {};
    }
    const std::size_t from = head_used_;
    head_used_ += n;
    for (std::size_t at = from; at < head_used_; ++at) {
        if (head_[at] != '\n' || ++newlines_ < kHeadLines) continue;
        // The raw text starts after this newline. The part of it that came
        // with this chunk moves to the tail's own buffer, sized once when
        // the body's length is known.
        const std::size_t extra = head_used_ - at - 1;
        // Without a declared length the buffer is reserved for the largest
        // body allowed: address space only, as pages are touched when read
        // into, and it never moves (moving it would hold it twice).
        const std::size_t expected =
            declared_ && *declared_ > at + 1 ? *declared_ - at - 1 : kMaxMessageBytes - std::min(at + 1, kMaxMessageBytes);
        tail_.emplace();
        tail_->reserve(std::max(expected, extra));
        sys::prefer_huge_pages(tail_->data(), tail_->capacity());
        tail_->resize(std::max(expected, extra));
        std::memcpy(tail_->data(), head_.data() + at + 1, extra);
        tail_used_ = extra;
        head_used_ = at;
        break;
    }
    return {};
}

void LargeCallBody::finish() {
    head_.resize(head_used_);
    head_.shrink_to_fit();
    if (tail_) tail_->resize(tail_used_);
}

Result<std::shared_ptr<Page>> admit_large_call(const CallerPolicy& policy, const std::string& window_label,
                                               const PageRegistry& pages, const InboundMessage& message,
                                               std::optional<std::string_view> origin_header) {
    if (auto admitted = policy.check(CallerStamp{window_label, message.origin, message.top_frame}); !admitted) {
        return make_error(admitted.error());
    }
    // The engine names the requesting document's origin itself; a stamp
    // that says otherwise was not written by that document's bridge script.
    if (!origin_header || *origin_header != message.origin) {
        return make_error("the call's stamp does not match the origin of its request");
    }
    if (auto page = pages.find(message.page_token)) return page;
    if (pages.ended(message.page_token)) return make_error("the page that made this call has gone away");
    return make_error("the call names no page of this window");
}

}  // namespace fennic::shell
