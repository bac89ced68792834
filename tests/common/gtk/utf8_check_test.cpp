// The UTF-8 check that the storage file's reader and writer share. It skips
// ASCII eight bytes at a time, so the cases put faults before, on and across
// the edges of those blocks.
#include <gtest/gtest.h>

#include <glib.h>

#include <random>
#include <string>
#include <vector>

#include "common/text.h"

namespace fennic {
namespace {
using namespace std::string_literals;

struct Utf8Case {
    const char* name;
    std::string text;
    std::size_t bad;  // npos: valid
    friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

const std::string kEight = "abcdefgh";
const std::size_t kValid = std::string::npos;

const Utf8Case kUtf8Cases[] = {
    {"Empty", "", kValid},
    {"LongAscii", kEight + kEight + kEight + "xyz", kValid},
    {"NulIsValid", kEight + "\0\0"s + kEight, kValid},
    {"TwoByteAcrossABlockEdge", "abcdefg\xC3\xA9" + kEight, kValid},
    {"FourByteAcrossABlockEdge", "abcdef\xF0\x9F\x98\x80" + kEight, kValid},
    {"LargestCodePoint", kEight + "\xF4\x8F\xBF\xBF", kValid},
    {"StrayByteAfterABlock", kEight + "\xFF", 8},
    {"StrayByteInTheThirdBlock", kEight + kEight + "abc\x80xyz", 19},
    {"ContinuationAtStart", "\x80" + kEight, 0},
    {"TruncatedAtTheEnd", kEight + "\xE2\x9C", 8},
    {"TruncatedBeforeAscii", kEight + "\xE2\x9C" + kEight, 8},
    {"Overlong", "abc\xC0\xAF", 3},
    {"OverlongThreeBytes", kEight + "\xE0\x80\xAF", 8},
    {"Surrogate", "abcdefghij\xED\xA0\x80", 10},
    {"AboveTheLargestCodePoint", kEight + "\xF4\x90\x80\x80", 8},
    {"ValidThenBad", "\xC3\xA9" + kEight + "\xF5", 10},
};

class Utf8Check : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, FindsTheFirstBadByte) {
    EXPECT_EQ(invalid_utf8_offset(GetParam().text), GetParam().bad);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Check, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Random mixes of ASCII runs, valid characters and faults, against GLib's
// own validator (which stops at NUL, so none is drawn).
TEST(Utf8Check, AgreesWithGLibOnRandomText) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<std::string> pieces = {
        "a", "abcdefgh", "0123456789abcdef", "\xC3\xA9", "\xE2\x9C\x93", "\xF0\x9F\x98\x80", "\x7F",
        "\x80", "\xBF", "\xC0\xAF", "\xC2", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFE", "\xE2\x9C",
    };
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Mostly valid pieces, so that faults fall at many offsets.
        for (int n = static_cast<int>(random() % 12); n >= 0; --n) {
            const std::string& piece = pieces[pick(random)];
            const bool fault = static_cast<unsigned char>(piece[0]) >= 0x80 && piece != "\xC3\xA9" &&
                               piece != "\xE2\x9C\x93" && piece != "\xF0\x9F\x98\x80";
            if (fault && random() % 4 != 0) continue;
            text += piece;
        }
        const gchar* end = nullptr;
        const bool valid = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end);
        const std::size_t expected = valid ? kValid : static_cast<std::size_t>(end - text.data());
        ASSERT_EQ(invalid_utf8_offset(text), expected) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace fennic
