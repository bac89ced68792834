// The frames of the page-call connection: cut out of the bytes however they
// arrive, and refused when one claims more than the reader takes.
#include "shell/page_call_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennic::shell {
namespace {

TEST(PageCallFrames, FramesComeOutWholeHoweverTheBytesArrive) {
    const std::vector<PageCallFrame> sent = {
        {kPageCallHello, 0, "secret"},
        {1, 19, std::string("http://127.0.0.1:5000\n1\ntoken\n{\"cmd\":\"x\"}")},
        {2, 0xfedcba9876543210ull, ""},
        {0xffffffffu, 7, std::string("with\0nul", 8)},
    };
    std::string bytes;
    for (const auto& frame : sent) bytes += encode_page_call_frame(frame.number, frame.page, frame.body);

    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{17}, bytes.size()}) {
        PageCallFrameReader reader(1024);
        std::vector<PageCallFrame> received;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.feed(std::string_view(bytes).substr(at, piece));
            for (;;) {
                auto frame = reader.next();
                ASSERT_TRUE(frame.ok()) << frame.error();
                if (!*frame) break;
                received.push_back(std::move(**frame));
            }
        }
        ASSERT_EQ(received.size(), sent.size()) << "pieces of " << piece;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(received[i].number, sent[i].number) << i;
            EXPECT_EQ(received[i].page, sent[i].page) << i;
            EXPECT_EQ(received[i].body, sent[i].body) << i;
        }
    }
}

TEST(PageCallFrames, AFrameLargerThanTheLimitIsRefusedAsSoonAsItsHeaderArrives) {
    PageCallFrameReader reader(100);
    const std::string at_limit = encode_page_call_frame(1, 1, std::string(100, 'a'));
    reader.feed(at_limit);
    auto first = reader.next();
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ((*first)->body.size(), 100u);

    // Only the header of the next one: its body is never waited for.
    reader.feed(encode_page_call_frame(2, 1, std::string(101, 'b')).substr(0, kPageCallHeaderBytes));
    const auto refused = reader.next();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "a frame of 101 bytes is larger than 100");
}

}  // namespace
}  // namespace fennic::shell
