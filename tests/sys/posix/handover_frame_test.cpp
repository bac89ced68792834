/*
 * Checks that what encode_handover_frame writes comes back unchanged from HandOverFrameReader. The
 * reader keeps its state between feed calls, so tests pass bytes in pieces and check the state
 * returned. They read message() only once that state is Complete.
 */
#include "sys/posix/handover_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace fennic::sys {
namespace {

using namespace std::string_literals;

TEST(HandOverFrame, ReadsAMessageHoweverTheBytesAreCut) {
    // The s suffix keeps the closing zero byte, which a plain literal would lose.
    const HandOverMessage sent{kHandOverTag, "/w|p|x\0"s};
    const std::string frame = encode_handover_frame(sent);
    ASSERT_EQ(frame.size(), kHandOverHeaderBytes + sent.data.size());
    // Cut 0 feeds an empty first piece; the last cut completes the message before "trailing"
    // arrives, which must not change it.
    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
        HandOverFrameReader reader;
        reader.feed(std::string_view(frame).substr(0, cut));
        const auto state = reader.feed(frame.substr(cut) + "trailing");
        ASSERT_EQ(state, HandOverFrameReader::State::Complete) << cut;
        EXPECT_EQ(reader.message().tag, sent.tag);
        EXPECT_EQ(reader.message().data, sent.data) << cut;
    }
}

TEST(HandOverFrame, EmptyAndOtherTagsArriveAsTheyAre) {
    HandOverFrameReader reader;
    EXPECT_EQ(reader.feed(encode_handover_frame({7, ""})), HandOverFrameReader::State::Complete);
    EXPECT_EQ(reader.message().tag, 7u);
    EXPECT_EQ(reader.message().data, "");
}

TEST(HandOverFrame, RefusesAnOversizedMessageFromItsHeader) {
    std::string header = encode_handover_frame({kHandOverTag, ""}).substr(0, 4);
    const std::uint32_t size = kMaxHandOverBytes + 1;
    // Appends the size low byte first; no data follows, so the refusal rests on the header alone.
    for (int shift = 0; shift < 32; shift += 8) header += static_cast<char>((size >> shift) & 0xFF);
    HandOverFrameReader reader;
    EXPECT_EQ(reader.feed(header), HandOverFrameReader::State::Refused);
    EXPECT_EQ(reader.feed("more"), HandOverFrameReader::State::Refused);

    HandOverFrameReader largest;
    // Exactly kMaxHandOverBytes is still accepted; one more is refused above.
    const std::string data(kMaxHandOverBytes, 'a');
    EXPECT_EQ(largest.feed(encode_handover_frame({kHandOverTag, data})), HandOverFrameReader::State::Complete);
}

TEST(HandOverFrame, AnIncompleteMessageWaitsForMore) {
    const std::string frame = encode_handover_frame({kHandOverTag, "abc"});
    HandOverFrameReader reader;
    EXPECT_EQ(reader.feed(frame.substr(0, frame.size() - 1)), HandOverFrameReader::State::NeedMore);
}

}  // namespace
}  // namespace fennic::sys
