/*
 * Turns a hand-over message into bytes for the socket and back. The reader gathers the header
 * first, takes tag and length from it, then collects data until that length is reached. Complete
 * and Refused are final: later feeds change nothing.
 */
#include "sys/posix/handover_frame.h"

namespace fennic::sys {
namespace {

// Lowest byte first, whatever the machine's own order: 258 goes out as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFFu);
}

std::uint32_t get_u32(std::string_view in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

std::string encode_handover_frame(const HandOverMessage& message) {
    std::string frame;
    frame.reserve(kHandOverHeaderBytes + message.data.size());
    put_u32(frame, message.tag);
    put_u32(frame, static_cast<std::uint32_t>(message.data.size()));
    frame += message.data;
    return frame;
}

std::string encode_handover_answer() {
    std::string answer;
    put_u32(answer, kHandOverAnswer);
    return answer;
}

HandOverFrameReader::State HandOverFrameReader::feed(std::string_view bytes) {
    if (state_ != State::NeedMore) return state_;
    if (header_.size() < kHandOverHeaderBytes) {
        // A piece may end inside the header: with 5 bytes held and 10 arriving, 3 finish it and 7
        // go on as data.
        const auto take = std::min(bytes.size(), kHandOverHeaderBytes - header_.size());
        header_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (header_.size() < kHandOverHeaderBytes) return state_;
        message_.tag = get_u32(header_);
        expected_ = get_u32(std::string_view(header_).substr(4));
        // Refused before a byte of it is stored.
        if (expected_ > kMaxHandOverBytes) return state_ = State::Refused;
        message_.data.reserve(expected_);
    }
    const auto take = std::min<std::size_t>(bytes.size(), expected_ - message_.data.size());
    message_.data.append(bytes.substr(0, take));
    // With a length of 0 this holds as soon as the header is in.
    if (message_.data.size() == expected_) state_ = State::Complete;
    return state_;
}

}  // namespace fennic::sys
