#include "shell/large_call.h"

#include "shell/admission.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/random_hex.h"
#include "sys/large_buffer.h"

namespace fennic::shell {
namespace {

Error too_large(std::optional<std::size_t> size) {
    return make_error("the call is too large: " + (size ? std::to_string(*size) : "over " + std::to_string(kMaxMessageBytes)) +
                      " bytes, the limit is " + std::to_string(kMaxMessageBytes));
}

// A decimal count without sign or leading zeros.
std::optional<std::size_t> count_of(std::string_view text) {
    if (text.empty() || text.size() > 12 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr std::size_t kIdBytes = 16;

bool is_call_id(std::string_view text) {
    return text.size() == 2 * kIdBytes && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

Result<void> check_large_call_request(std::string_view method, std::optional<std::size_t> declared_size) {
    if (method != "POST") return make_error(kMalformedMessage);
    if (declared_size && *declared_size > kMaxMessageBytes) return too_large(declared_size);
    return {};
}

Result<LargeCallTarget> parse_large_call_target(std::string_view uri) {
    if (!uri.starts_with(kLargeCallAddress)) return make_error(kMalformedMessage);
    std::string_view query = uri.substr(kLargeCallAddress.size());
    LargeCallTarget target;
    if (query.empty()) return target;
    if (query.starts_with("?total=")) {
        const auto total = count_of(query.substr(7));
        if (!total || *total == 0) return make_error(kMalformedMessage);
        if (*total > kMaxMessageBytes) return too_large(total);
        target.kind = LargeCallTarget::Kind::first_piece;
        target.total = *total;
        return target;
    }
    if (query.starts_with("?call=")) {
        query.remove_prefix(6);
        const auto amp = query.find("&at=");
        if (amp == std::string_view::npos || !is_call_id(query.substr(0, amp))) return make_error(kMalformedMessage);
        const auto at = count_of(query.substr(amp + 4));
        if (!at) return make_error(kMalformedMessage);
        target.kind = LargeCallTarget::Kind::next_piece;
        target.call = std::string(query.substr(0, amp));
        target.at = *at;
        return target;
    }
    return make_error(kMalformedMessage);
}

Result<bool> StampReader::commit(std::size_t n) {
    const std::size_t from = used_;
    used_ += n;
    for (std::size_t at = from; at < used_; ++at) {
        if (buffer_[at] != '\n' || ++newlines_ < 3) continue;
        stamp_size_ = at + 1;
        return true;
    }
    if (used_ == sizeof buffer_) return make_error(kMalformedMessage);
    return false;
}

std::span<char> LargeCallBody::space() {
    if (decoded_) {
        if (declared_ && received_ >= *declared_) {
            scratch_used_ = true;
            return {scratch_, sizeof scratch_};
        }
        return decoded_->decoder->space();
    }
    if (!tail_) {
        if (head_.size() < head_used_ + kChunk) head_.resize(head_used_ + kChunk);
        return {head_.data() + head_used_, head_.size() - head_used_};
    }
    if (tail_used_ == tail_->size()) {
        // All the declared text is in: the read that finds the end of the
        // body goes to a small scratch buffer. Growing the tail for it
        // would copy the whole text once more, at the moment it is largest.
        if (declared_ && received_ >= *declared_) {
            scratch_used_ = true;
            return {scratch_, sizeof scratch_};
        }
        // The tail grows within its reservation as the text arrives, by as
        // much as it holds already (from kChunk to kTailRead): growing
        // zero-fills, so only pages about to be read into are touched, and
        // the reads stay few. A body that sends more than it declared moves
        // to a larger reservation until commit() refuses it at the limit.
        if (tail_used_ == tail_->capacity()) {
            tail_->reserve(std::max(tail_->capacity() * 2, tail_used_ + kTailRead));
            sys::prefer_huge_pages(tail_->data() + tail_used_, tail_->capacity() - tail_used_);
        }
        const std::size_t step = std::clamp(tail_used_, kChunk, kTailRead);
        tail_->resize(std::min(tail_->capacity(), tail_used_ + step));
    }
    return {tail_->data() + tail_used_, tail_->size() - tail_used_};
}

Result<void> LargeCallBody::commit(std::size_t n) {
    if (n == 0) {
        scratch_used_ = false;
        return {};
    }
    received_ += n;
    if (received_ > kMaxMessageBytes) return too_large(declared_ && *declared_ > kMaxMessageBytes ? declared_ : std::nullopt);
    if (exact_ && received_ > *declared_) {
        return make_error("the call's pieces are longer than the " + std::to_string(*declared_) + " bytes it declared");
    }
    if (decoded_) {
        if (scratch_used_) {
            scratch_used_ = false;
            to_decoder(scratch_, n);
        } else {
            decoded_->decoder->commit(n);
        }
        return {};
    }
    if (tail_) {
        if (scratch_used_) {
            // Text beyond the declared length, of a body that may grow.
            scratch_used_ = false;
            tail_->append(scratch_, n);
        }
        tail_used_ += n;
        return {};
    }
    const std::size_t from = head_used_;
    head_used_ += n;
    for (std::size_t at = from; at < head_used_; ++at) {
        // JSON as the page writes it holds no raw newline: the first one ends
        // the call's JSON and starts the raw text. The part of that text
        // that came with this chunk moves to the tail's own buffer, sized
        // once when the length is known.
        if (head_[at] != '\n') continue;
        start_raw(at, head_used_ - at - 1);
        break;
    }
    return {};
}

void LargeCallBody::start_raw(std::size_t at, std::size_t extra) {
    // The tail is reserved once for the text expected, the largest call
    // allowed when no length was declared, so that it never moves (moving
    // it would hold it twice); a reservation is address space only, and
    // space() fills it as the text arrives.
    const std::size_t expected =
        declared_ && *declared_ > at + 1 ? *declared_ - at - 1 : kMaxMessageBytes - std::min(at + 1, kMaxMessageBytes);
    head_used_ = at;
    // The call's JSON is whole: parsed once, here, it names the raw
    // argument's decoder and is the head the call is completed with.
    parsed_head_.emplace(parse_call_head(head()));
    const Result<CallHead>& parsed = *parsed_head_;
    if (decoders_ && parsed) {
        if (const auto key = parsed->raw_argument()) {
            if (auto decoder = decoders_(parsed->command, *key, std::max(expected, extra))) {
                decoded_.emplace(DecodedArgument{*key, std::move(decoder)});
                to_decoder(head_.data() + at + 1, extra);
                return;
            }
        }
    }
    tail_.emplace();
    tail_->reserve(std::max(expected, extra));
    // Huge pages only past the first few megabytes: a huge page is resident
    // whole from its first byte, so a small call in the reservation of the
    // largest would hold 2 MiB for a few bytes.
    if (tail_->capacity() > kTailRead) {
        sys::prefer_huge_pages(tail_->data() + kTailRead, tail_->capacity() - kTailRead);
    }
    tail_->append(head_.data() + at + 1, extra);
    tail_used_ = extra;
}

void LargeCallBody::to_decoder(const char* bytes, std::size_t n) {
    while (n > 0) {
        const auto space = decoded_->decoder->space();
        const std::size_t k = std::min(space.size(), n);
        std::memcpy(space.data(), bytes, k);
        decoded_->decoder->commit(k);
        bytes += k;
        n -= k;
    }
}

Result<void> LargeCallBody::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto space = this->space();
        const std::size_t n = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), n);
        bytes.remove_prefix(n);
        if (auto committed = commit(n); !committed) return committed;
    }
    return {};
}

Result<DecodedCall> LargeCallBody::take_call() {
    // A call without raw text has its JSON whole only now.
    Result<CallHead> parsed = parsed_head_ ? std::move(*parsed_head_) : parse_call_head(head());
    parsed_head_.reset();
    std::optional<DecodedArgument> decoded = std::move(decoded_);
    decoded_.reset();
    return complete_call(std::move(parsed), std::move(tail_), std::move(decoded));
}

void LargeCallBody::finish() {
    head_.resize(head_used_);
    head_.shrink_to_fit();
    if (tail_) tail_->resize(tail_used_);
}

Result<void> OpenLargeCalls::check_room() const {
    if (open_.size() + *reading_ >= kMaxLargeCalls) {
        return make_error("too many large calls at once: the limit is " + std::to_string(kMaxLargeCalls));
    }
    return {};
}

Result<std::unique_ptr<LargeCallPlace>> OpenLargeCalls::read_whole() {
    close_ended();
    FENNIC_CHECK(check_room());
    return std::make_unique<LargeCallPlace>(reading_);
}

Result<OpenLargeCalls::Opened> OpenLargeCalls::open(std::shared_ptr<Page> page, std::size_t total,
                                                    ArgumentDecoders decoders) {
    close_ended();
    FENNIC_CHECK(check_room());
    if (open_.size() >= kMaxOpen) return make_error("too many calls in pieces are open");
    if (total > kMaxMessageBytes) return too_large(total);
    Opened opened{random_hex(kIdBytes), std::make_shared<OpenLargeCall>(std::move(page), total, std::move(decoders))};
    opened.call->reading = true;
    open_[opened.id] = opened.call;
    return opened;
}

Result<std::shared_ptr<OpenLargeCall>> OpenLargeCalls::resume(const std::string& id, const std::shared_ptr<Page>& page,
                                                              std::size_t at) {
    const auto found = open_.find(id);
    if (found == open_.end()) return make_error("no call in pieces has this id");
    auto call = found->second;
    std::optional<std::string> refused;
    if (call->page != page) {
        refused = "the piece comes from another page than its call";
    } else if (call->page->closed()) {
        refused = kPageGone;
    } else if (call->reading) {
        refused = "a piece of this call is still being read";
    } else if (at != call->body.size()) {
        refused = "the piece starts at byte " + std::to_string(at) + " but the call has " +
                  std::to_string(call->body.size()) + " bytes so far";
    }
    if (refused) {
        open_.erase(found);
        return make_error(*refused);
    }
    call->reading = true;
    return call;
}

bool OpenLargeCalls::holds(const std::string& id, const OpenLargeCall* call) const {
    const auto found = open_.find(id);
    return found != open_.end() && found->second.get() == call;
}

void OpenLargeCalls::close(const std::string& id) { open_.erase(id); }

void OpenLargeCalls::close_ended() {
    std::erase_if(open_, [](const auto& entry) { return entry.second->page->closed(); });
}

std::string next_piece_text(const std::string& id) { return R"({"next":")" + id + "\"}"; }

}  // namespace fennic::shell
