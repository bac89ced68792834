#pragma once
// The file payload that the page sends: base64 text, optionally behind a
// data-URL style header ("data:image/png;base64,").
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "sys/large_buffer.h"

namespace fennic::commands {

// A payload may be a video of many megabytes: its buffer comes from the
// large-buffer allocator and is not zeroed before the decoder fills it.
using Bytes = std::vector<std::uint8_t, sys::LargeBufferAllocator<std::uint8_t>>;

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

}  // namespace fennic::commands
