#pragma once
// How a hand-over message travels over the instance socket on Linux: a tag
// and a byte count (both 32-bit little-endian), then the bytes. The running
// instance answers with a 32-bit 1 once the message has been handled.
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/single_instance.h"

namespace fennic::sys {

inline constexpr std::size_t kHandOverHeaderBytes = 8;
inline constexpr std::uint32_t kHandOverAnswer = 1;

std::string encode_handover_frame(const HandOverMessage& message);
std::string encode_handover_answer();

// Collects one message from bytes as they arrive, however they are cut.
class HandOverFrameReader {
public:
    enum class State { NeedMore, Complete, Refused };

    // Bytes after a complete message are ignored.
    State feed(std::string_view bytes);
    State state() const { return state_; }
    // The message, once Complete.
    const HandOverMessage& message() const { return message_; }

private:
    State state_ = State::NeedMore;
    std::string header_;
    std::uint32_t expected_ = 0;
    HandOverMessage message_;
};

}  // namespace fennic::sys
