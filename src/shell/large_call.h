#pragma once
// Calls too large for the message path: the bridge script of the page sends
// them as the body of POST requests to a URI scheme of the shell's own. Each
// request body is the caller's stamp (as on the message path) followed by
// call text: the call's JSON, then the raw argument text when it has one.
//
// A call of up to a few megabytes goes as one request. A larger one goes in
// pieces of a few megabytes, each request carrying the next part of the call
// text, which the shell appends to one buffer, reserved once for the length
// declared by the first piece. The engine holds every request body whole,
// and copies it on its way, before the shell reads a byte of it; in pieces,
// those copies are the size of a piece rather than of the call.
//
//   fennic-call://bridge/call                   the whole call
//   fennic-call://bridge/call?total=N           the first piece of a call
//                                               whose text is N bytes
//   fennic-call://bridge/call?call=ID&at=K      the piece that starts at
//                                               byte K of call ID
//
// A piece that leaves the call unfinished is answered with status 202 and
// {"next":"ID"}, ID being a random name the shell gave the call; the piece
// that completes it is answered with the call's reply, like a whole call.
//
// Any script of the page can address that scheme, not only the bridge
// script, so each request is admitted only when, on top of the rules of the
// message path, its token names a live page of the requesting view (a token
// that the bridge script made known over the message path, which only that
// script can reach) and the Origin header that the engine set agrees with
// the stamp. A piece must also come from the page that opened its call and
// start where the call's text so far ends; anything else ends the call.
#include <cstddef>
#include <map>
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

// What a request's address asks for.
struct LargeCallTarget {
    enum class Kind { whole, first_piece, next_piece };
    Kind kind = Kind::whole;
    std::size_t total = 0;  // first_piece: the length of the call text
    std::string call;       // next_piece: the call's id
    std::size_t at = 0;     // next_piece: where the piece starts in the call text
};
Result<LargeCallTarget> parse_large_call_target(std::string_view uri);

// Reads the stamp at the start of a request body: the first three lines,
// which are small. Bytes read past the stamp belong to the call text.
class StampReader {
public:
    static constexpr std::size_t kMaxStampBytes = 1024;

    // Where the next bytes go: never empty while the stamp is incomplete.
    std::span<char> space() { return {buffer_ + used_, sizeof buffer_ - used_}; }
    // `n` bytes were written at the start of space(); true once the stamp is
    // whole. Fails when it cannot be a stamp.
    Result<bool> commit(std::size_t n);
    // Once whole: the stamp (with its newlines), and what followed it.
    std::string_view stamp() const { return {buffer_, stamp_size_}; }
    std::string_view rest() const { return {buffer_ + stamp_size_, used_ - stamp_size_}; }

private:
    char buffer_[kMaxStampBytes];
    std::size_t used_ = 0;
    std::size_t stamp_size_ = 0;
    int newlines_ = 0;
};

// Collects a call's text as it arrives and splits it where the call's JSON
// ends: the JSON stays in a small head, the raw argument text that follows
// goes to a buffer of its own, which becomes the argument without another
// copy, or to the decoder that `decoders` gives for the command and
// argument that the JSON names. With an exact length (a call in pieces),
// text beyond it is refused.
class LargeCallBody {
public:
    explicit LargeCallBody(std::optional<std::size_t> declared_size, bool exact = false,
                           ArgumentDecoders decoders = {})
        : declared_(declared_size), exact_(exact && declared_size.has_value()), decoders_(std::move(decoders)) {}

    // Where the next bytes go: never empty.
    std::span<char> space();
    // `n` bytes were written at the start of space(). Fails once the text is
    // larger than a message may be, or than its exact length.
    Result<void> commit(std::size_t n);
    // Copies bytes in through space() and commit().
    Result<void> append(std::string_view bytes);

    // True once the call's JSON has ended and the raw text has begun.
    bool head_complete() const { return tail_.has_value() || decoded_.has_value(); }
    // The text has ended.
    void finish();

    // The call's JSON (whole once head_complete() or after finish()), and
    // the raw argument: its text, or what decoded it as it arrived.
    std::string_view head() const { return std::string_view(head_).substr(0, head_used_); }
    std::optional<std::string>& tail() { return tail_; }
    std::optional<DecodedArgument>& decoded() { return decoded_; }
    // The call, once finished: its JSON (parsed when it ended, if the raw
    // text followed) with its raw argument. Leaves the text empty.
    Result<DecodedCall> take_call();
    std::size_t size() const { return received_; }
    std::optional<std::size_t> declared() const { return declared_; }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kTailRead = 4 * 1024 * 1024;

    // The raw text has begun at head_[at] (`extra` bytes of it so far).
    void start_raw(std::size_t at, std::size_t extra);
    // Bytes of raw text to the decoder.
    void to_decoder(const char* bytes, std::size_t n);

    std::optional<std::size_t> declared_;
    bool exact_ = false;
    ArgumentDecoders decoders_;
    std::optional<DecodedArgument> decoded_;
    std::optional<Result<CallHead>> parsed_head_;
    std::string head_;
    std::size_t head_used_ = 0;
    std::optional<std::string> tail_;
    std::size_t tail_used_ = 0;
    std::size_t received_ = 0;
    char scratch_[256];
    bool scratch_used_ = false;
};

// A call whose pieces are arriving.
struct OpenLargeCall {
    OpenLargeCall(std::shared_ptr<Page> calling_page, std::size_t total, ArgumentDecoders decoders = {})
        : page(std::move(calling_page)), body(total, true, std::move(decoders)) {}

    std::shared_ptr<Page> page;
    LargeCallBody body;
    bool reading = false;  // a piece of it is being read
    bool complete() const { return body.size() == body.declared(); }
};

// A whole call's place among the large calls of its view, held while its
// request is read.
class LargeCallPlace {
public:
    explicit LargeCallPlace(std::shared_ptr<std::size_t> reading) : reading_(std::move(reading)) { ++*reading_; }
    ~LargeCallPlace() { --*reading_; }
    LargeCallPlace(const LargeCallPlace&) = delete;
    LargeCallPlace& operator=(const LargeCallPlace&) = delete;

private:
    std::shared_ptr<std::size_t> reading_;
};

// The large calls of one view: the calls in pieces, and how many whole
// calls are being read. A call in pieces leaves when its last piece has
// arrived, when a piece for it is refused, when its page ends, or with the
// view; its buffer goes with it.
class OpenLargeCalls {
public:
    // At most this many calls of a view may be open in pieces at once.
    static constexpr std::size_t kMaxOpen = 4;
    // At most this many large calls of a view, whole or in pieces, are read
    // at once: each holds the text that has arrived, up to a message's size.
    static constexpr std::size_t kMaxLargeCalls = 16;

    // A place for a whole call whose request is about to be read; refused
    // when the view has as many large calls as it may. The place may
    // outlive this object.
    Result<std::unique_ptr<LargeCallPlace>> read_whole();

    struct Opened {
        std::string id;  // 32 random hexadecimal digits
        std::shared_ptr<OpenLargeCall> call;
    };
    // Opens a call of `total` bytes of text for `page`, which is reading its
    // first piece; its raw argument goes to the decoder `decoders` gives.
    Result<Opened> open(std::shared_ptr<Page> page, std::size_t total, ArgumentDecoders decoders = {});
    // The call `id` for a piece from `page` starting at byte `at`, marked as
    // reading. A piece for a known call that is refused ends that call.
    Result<std::shared_ptr<OpenLargeCall>> resume(const std::string& id, const std::shared_ptr<Page>& page,
                                                  std::size_t at);
    // Whether `call` is still open under `id` (a refused piece may have
    // ended it while another piece of it was being read).
    bool holds(const std::string& id, const OpenLargeCall* call) const;
    // The call leaves (its last piece has arrived, or it failed).
    void close(const std::string& id);
    // Calls of pages that have ended leave.
    void close_ended();

    // The calls open in pieces.
    std::size_t size() const { return open_.size(); }
    // The whole calls being read.
    std::size_t reading() const { return *reading_; }

private:
    // Fails when one more large call would be more than the view may have.
    Result<void> check_room() const;

    std::map<std::string, std::shared_ptr<OpenLargeCall>> open_;
    std::shared_ptr<std::size_t> reading_ = std::make_shared<std::size_t>(0);
};

// The answer to a piece that leaves its call unfinished.
inline constexpr int kNextPieceStatus = 202;
std::string next_piece_text(const std::string& id);

// The headers of every answer to a large-call request: the reply travels
// as text the bridge script may read, and nothing of it is stored.
inline constexpr std::string_view kLargeCallReplyType = "application/json";

}  // namespace fennic::shell
