#include "common/text.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace fennic {
namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";

// Each maximal subpart of an ill-formed sequence (the lead byte and the
// continuation bytes that could still have completed it) becomes one
// U+FFFD, as Unicode recommends. The expected texts were made with an
// independent decoder when this test was written, Python's
// bytes.decode('utf-8', 'replace'), and are kept here as they came out.
TEST(Text, InvalidUtf8BecomesOneReplacementCharacterPerMaximalSubpart) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"a character cut off by an ASCII byte", "\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"a character cut off by the end", "cut \xE2\x82", "cut \xEF\xBF\xBD"},
        {"a stray continuation byte", "\xE2\x82\xAC\x80", "\xE2\x82\xAC\xEF\xBF\xBD"},
        {"a byte that is never UTF-8", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"an overlong lead", "\xC0\xAF overlong", "\xEF\xBF\xBD\xEF\xBF\xBD overlong"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a cut-off three-byte form", "\xE0\xA0", "\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80 surrogate", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate"},
        {"the last character before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"an overlong four-byte form", "\xF0\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a four-byte form cut off by the end", "\xF0\x90\x80", "\xEF\xBF\xBD"},
        {"a four-byte form cut off by an ASCII byte", "\xF0\x90\x80" "A", "\xEF\xBF\xBD" "A"},
        {"cut-off forms one after the other", "\xF1\x80\x80\xE1\x80\xC2", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"above the highest code point", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a lead byte above F4", "\xF5\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lead bytes without continuation", "\xC2" "A\xC2", "\xEF\xBF\xBD" "A\xEF\xBF\xBD"},
        {"continuation bytes alone", "\x80\xBF\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"the example of the Unicode standard", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d"},
        {"valid text of every length", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a replacement character, then a cut-off one", "\xEF\xBF\xBD\xEF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << c.name;
}

// NUL is no character of the text handed on from here (it would end the
// text where it goes), unlike in Python's decoder.
TEST(Text, NulBecomesAReplacementCharacter) {
    EXPECT_EQ(to_valid_utf8("a\0b"s), "a" + kReplacement + "b");
    EXPECT_EQ(to_valid_utf8("\xE2\x82\0"s), kReplacement + kReplacement);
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

// Escapes of unpaired surrogates become the escape of U+FFFD, each one on
// its own; pairs, other escapes and an escaped backslash before "u" stay.
TEST(Text, LoneSurrogateEscapesInJsonBecomeTheReplacementCharacter) {
    struct Case {
        const char* json;
        std::optional<std::string> repaired;
    };
    const Case cases[] = {
        {R"(["\ud800"])", R"(["\ufffd"])"},
        {R"(["\uDBFF!"])", R"(["\ufffd!"])"},
        {R"(["\udc00"])", R"(["\ufffd"])"},
        {R"(["\ud83d\ude00"])", std::nullopt},
        {R"(["\uD83D\uDE00"])", std::nullopt},
        {R"(["\ude00\ud83d"])", R"(["\ufffd\ufffd"])"},
        {R"(["\ud800\ud800\udc00"])", R"(["\ufffd\ud800\udc00"])"},
        {R"(["\ud800\n"])", R"(["\ufffd\n"])"},
        {R"(["\ud800", "\udfff"])", R"(["\ufffd", "\ufffd"])"},
        {R"(["\\ud800"])", std::nullopt},
        {R"(["\\\ud800"])", R"(["\\\ufffd"])"},
        {R"(["\u00e9 \u12"])", std::nullopt},
        {R"({"a":1})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(with_lone_surrogate_escapes_replaced(c.json), c.repaired) << c.json;
}

}  // namespace
}  // namespace fennic
