#include "common/text.h"

#include <string>

#include <gtest/gtest.h>

namespace fennic {
namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";

// Every byte that does not start a well-formed sequence becomes one U+FFFD.
TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"bad \xFF byte", "bad " + kReplacement + " byte"},
        {"cut \xE2\x82", "cut " + kReplacement + kReplacement},
        {"\xE2\x82\xAC\x80", "\xE2\x82\xAC" + kReplacement},
        {"\xC0\xAF overlong", kReplacement + kReplacement + " overlong"},
        {"\xED\xA0\x80 surrogate", kReplacement + kReplacement + kReplacement + " surrogate"},
        {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a\0b"s, "a" + kReplacement + "b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << c.bytes;
}

// Unicode White_Space goes at both ends, whatever its encoded length; an
// invalid byte at an end stops the trimming there.
TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"  \t x y \r\n", "x y"},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA9\xC2\x85", "x"},
        {"\xE1\x9A\x80 inner \xE2\x80\x8A", "inner"},
        {"\xE2\x80\x8B zero width is no white space", "\xE2\x80\x8B zero width is no white space"},
        {" \xFF x \xFF ", "\xFF x \xFF"},
        {" \x85", "\x85"},
        {" \r\n ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace fennic
