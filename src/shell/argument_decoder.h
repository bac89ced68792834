#pragma once
// A call's raw argument (the long string that travels after the call's JSON)
// may be one that its command only ever takes as bytes, such as a file's
// base64 payload. A decoder turns that text into bytes as it arrives, so the
// text, a third larger than the bytes, is never held whole. Which arguments
// are decoded so, and how, is for the program's commands to say; the shell
// only carries the decoder from the transport to the command.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::shell {

class ArgumentDecoder {
public:
    virtual ~ArgumentDecoder() = default;

    // Where the next text goes: never empty.
    virtual std::span<char> space() = 0;
    // `n` bytes of text were written at the start of space().
    virtual void commit(std::size_t n) = 0;
    // The text has ended: its bytes, or why the text is not what the command
    // takes. The bytes live as long as the decoder.
    virtual Result<std::span<const std::uint8_t>> finish() = 0;
};

// A decoder for the raw argument `key` of a call to `command`, whose text is
// about `expected_size` bytes long; null when that argument is kept as text.
using ArgumentDecoders =
    std::function<std::unique_ptr<ArgumentDecoder>(std::string_view command, std::string_view key,
                                                   std::size_t expected_size)>;

// A raw argument that was decoded as it arrived. It is then absent from the
// call's argument object.
struct DecodedArgument {
    std::string key;
    std::unique_ptr<ArgumentDecoder> decoder;
};

}  // namespace fennic::shell
