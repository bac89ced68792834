#pragma once
// The file payload that the page sends: base64 text, optionally behind a
// data-URL style header ("data:image/png;base64,").
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/argument_decoder.h"
#include "shell/arguments.h"
#include "sys/large_buffer.h"

namespace fennic::commands {

// A payload may be a video of many megabytes: its buffer comes from the
// large-buffer allocator and is not zeroed before the decoder fills it.
using Bytes = std::vector<std::uint8_t, sys::LargeBufferAllocator<std::uint8_t>>;

// Gives a payload's bytes when a command needs them (decode_payload_in_place
// or a PayloadStream's finish); the bytes live as long as what it decodes.
using PayloadDecode = std::function<Result<std::span<const std::uint8_t>>()>;

// Decodes a payload into the file's bytes. Everything up to and including the
// first comma is dropped, Unicode white space is trimmed from both ends, and
// the rest must be canonical base64 of the standard alphabet: '=' padding
// required, nothing else inside, unused low bits of the last symbol zero. The
// empty text gives zero bytes.
// Error: "Failed to decode file payload: {what is wrong, and where}".
Result<Bytes> decode_payload(std::string_view data);

// The same, decoding where the text lies: the file's bytes overwrite the
// start of `data` (each group of four symbols becomes three bytes written
// behind the group still to be read), so a payload of many megabytes is
// never held twice. On failure `data` may have been partly overwritten.
Result<std::span<const std::uint8_t>> decode_payload_in_place(std::span<char> data);

// The same, decoding the text as it arrives: whole groups of four symbols
// become bytes at once, and the text that follows is received right behind
// the bytes so far, so the buffer grows by about three bytes for every four
// symbols. What is not a plain group of the alphabet (a data-URL header, the
// padding, white space, a fault) is kept as text and judged at the end,
// with the decoded part counted in, so the bytes and every error are those
// that decode_payload gives for the whole text.
class PayloadStream final : public shell::ArgumentDecoder {
public:
    explicit PayloadStream(std::size_t expected_size);

    std::span<char> space() override;
    void commit(std::size_t n) override;
    Result<std::span<const std::uint8_t>> finish() override;

private:
    // Takes in the text at [from, end_): the data-URL header ends at its
    // first comma, then whole groups are decoded until one is not plain.
    void take(std::size_t from);

    Bytes buffer_;
    std::size_t decoded_ = 0;  // bytes at the buffer's start
    std::size_t end_ = 0;      // text kept behind them ends here
    bool comma_seen_ = false;
    bool kept_ = false;        // a group was not plain: the rest is kept as text
    std::optional<Result<std::span<const std::uint8_t>>> result_;
};

// The decoder of a command whose `data` argument is a payload: a
// PayloadStream for `data`, null for every other argument.
std::unique_ptr<shell::ArgumentDecoder> data_payload_decoder(std::string_view key, std::size_t expected_size);

// The step that gives a payload argument's bytes: decoding its text where it
// lies (the call's own copy, which nothing reads afterwards), or finishing
// the decoder that took it apart as it arrived.
PayloadDecode payload_decode(const shell::Arguments::Payload& payload);

}  // namespace fennic::commands
