// The call reader against nlohmann's own parser: the same values for valid
// text, the same refusals for invalid text, plus its own depth limit and
// its handling of escaped lone surrogates.
#include "shell/json_reader.h"

#include <gtest/gtest.h>

#include <random>

namespace fennic::shell {
namespace {

using nlohmann::json;

// With exceptions turned off, the parser hands back a discarded value for invalid text, and `ok`
// reports exactly that. The returned value means something just when `ok` is true.
json reference(std::string_view text, bool& ok) {
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    ok = !value.is_discarded();
    return value;
}

void expect_same_as_reference(std::string_view text) {
    bool reference_ok = false;
    const json expected = reference(text, reference_ok);
    json value;
    // The limit of 1000 lies far above the nesting of the texts given here, so the reader's own
    // depth rule can't show up as a disagreement.
    const JsonFault fault = read_json(text, 1000, value);
    // Acceptance is compared, not the kind of fault: the reference has no counterpart for the
    // reader's separate faults.
    EXPECT_EQ(fault == JsonFault::None, reference_ok) << "text: " << text;
    if (reference_ok && fault == JsonFault::None) {
        EXPECT_EQ(value, expected) << "text: " << text;
        // The library's equality treats 1 and 1.0 as the same number, while their dumps differ as
        // "1" and "1.0".
        EXPECT_EQ(value.dump(), expected.dump()) << "text: " << text;  // number kinds too
    }
}

// Among the edges: 18446744073709551615 is the largest unsigned 64-bit integer and the next entry
// is one past it; 1e-400 underflows and is accepted, whereas 1e400 overflows and is refused.
TEST(BridgeJsonReader, AgreesWithTheReferenceParserOnATable) {
    const char* texts[] = {
        // Valid.
        "{}", "[]", " { } ", "\t[\n1 , 2\r]\n", "null", "true", "false", "0", "-0", "1", "-1", "12345678901234567890",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1.5", "-1.5e3",
        "1E+2", "1e-2", "0.000001", "1e-400", "123.456e78",
        R"("")", R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u0000\u001f\u00e9\u20ac")", R"("\uD83D\uDE00")",
        R"("\ud83d\ude00")", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xa6\"", R"({"a":1,"a":2})",
        R"({"cmd":"save_file","args":{"data":"AA==","filename":"a.png","defaultPath":null}})",
        R"([1,[2,[3,[4,{"x":[]}]]]])", R"({"":""})",
        // Invalid.
        "", " ", "{", "}", "[", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "{'a':1}", "[1 2]",
        "01", "-", "+1", "1.", ".5", "1e", "1e+", "0x10", "NaN", "Infinity", "-Infinity", "1e400", "tru", "nul",
        "True", "[null,]", "\"unterminated", "\"bad \\x escape\"", R"("\u12")", R"("\u12G4")", "\"tab\there\"",
        "\"line\nbreak\"", "\"\x80\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
        "\"\xf8\x88\x80\x80\x80\"", "\"\xc3\"", "\"\xe2\x82\"", "{} {}", "[] x", "1 2", "/* c */ 1",
    };
    // The texts arrive as C strings and so end at the first zero byte; a NUL is tested through its
    // escape instead.
    for (const char* text : texts) expect_same_as_reference(text);
}

// Where the reader is deliberately stricter than the reference: a byte
// order mark is no JSON (JSON.stringify never writes one).
TEST(BridgeJsonReader, RefusesAByteOrderMark) {
    json value;
    EXPECT_EQ(read_json("\xef\xbb\xbf{}", 10, value), JsonFault::NotJson);
}

TEST(BridgeJsonReader, EscapedLoneSurrogatesBecomeTheReplacementCharacter) {
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {R"("\uD800")", "\xef\xbf\xbd"},
        {R"("\uDC00")", "\xef\xbf\xbd"},
        {R"("a\uD83Db")", "a\xef\xbf\xbd" "b"},
        {R"("\uD83D\u0041")", "\xef\xbf\xbd" "A"},
        {R"("\uD83D\uD83D\uDE00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {R"("\uDE00\uD83D")", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        json value;
        ASSERT_EQ(read_json(c.text, 10, value), JsonFault::None) << c.text;
        EXPECT_EQ(value, json(c.value)) << c.text;
    }
}

TEST(BridgeJsonReader, NestingBeyondTheLimitIsRefusedAsTooDeep) {
    // A depth of 3 gives "[[[]]]".
    const auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
    json value;
    EXPECT_EQ(read_json(nested(64), 64, value), JsonFault::None);
    EXPECT_EQ(read_json(nested(65), 64, value), JsonFault::TooDeep);
    // A reader that recursed once per bracket before checking the limit could exhaust the stack
    // here.
    EXPECT_EQ(read_json(nested(1'000'000), 64, value), JsonFault::TooDeep);
    std::string objects;
    // These objects are never closed, so the text is also incomplete. TooDeep is expected because
    // the limit is passed long before the text ends.
    for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
    EXPECT_EQ(read_json(objects, 64, value), JsonFault::TooDeep);
    // Scalars don't count as a level: three objects around a 1 fit a limit of 3, while the empty
    // array in the next text is the fourth level.
    EXPECT_EQ(read_json(R"({"a":{"b":{"c":1}}})", 3, value), JsonFault::None);
    EXPECT_EQ(read_json(R"({"a":{"b":{"c":[]}}})", 3, value), JsonFault::TooDeep);
    EXPECT_EQ(read_json("[[1]", 64, value), JsonFault::NotJson);
}

TEST(BridgeJsonReader, AlongStringArrivesWhole) {
    std::string big(5'000'000, 'x');
    // The newline is written as an escape, so the string can't be taken over from the text as one
    // unchanged run.
    big[1234] = '\n';
    const std::string text = json{{"cmd", "x"}, {"args", {{"data", big}}}}.dump();
    json value;
    ASSERT_EQ(read_json(text, 64, value), JsonFault::None);
    EXPECT_EQ(value["args"]["data"].get_ref<const std::string&>(), big);
}

// Random documents: written by the reference, read back by the reader; and
// single-byte changes of them, which both must accept or refuse alike.
json random_value(std::mt19937& rng, int depth) {
    // Kinds 6 and 7 are the containers and are drawn at depths 0 to 4, so at most five containers
    // nest and the recursion ends.
    std::uniform_int_distribution<int> kind(0, depth > 4 ? 5 : 7);
    // Each piece is a whole UTF-8 character of one to four bytes, so any joined string is valid;
    // dump() throws on broken UTF-8.
    const char* pieces[] = {"a", "\"", "\\", "\n", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x90\xa6", " ", "\x01", "/"};
    switch (kind(rng)) {
        case 0: return nullptr;
        case 1: return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        case 2: return std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(rng);
        case 3: return std::uniform_int_distribution<std::uint64_t>(0, UINT64_MAX)(rng);
        case 4: return std::uniform_real_distribution<double>(-1e12, 1e12)(rng);
        case 5: {
            std::string s;
            const int n = std::uniform_int_distribution<int>(0, 12)(rng);
            for (int i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<int>(0, 9)(rng)];
            return s;
        }
        case 6: {
            json a = json::array();
            const int n = std::uniform_int_distribution<int>(0, 4)(rng);
            for (int i = 0; i < n; ++i) a.push_back(random_value(rng, depth + 1));
            return a;
        }
        default: {
            json o = json::object();
            const int n = std::uniform_int_distribution<int>(0, 4)(rng);
            // Depth 5 yields scalars alone. The key is the scalar's dump, so a string key carries
            // its own quotes and has to be escaped again. Equal keys overwrite one another, which
            // may leave fewer than `n` members.
            for (int i = 0; i < n; ++i) o[random_value(rng, 5).dump()] = random_value(rng, depth + 1);
            return o;
        }
    }
}

TEST(BridgeJsonReader, AgreesWithTheReferenceOnRandomDocumentsAndTheirCorruptions) {
    // The fixed seed makes a failing document come back on the next run with the same standard
    // library.
    std::mt19937 rng(20240607);
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', 'e', '.', ' ', '\x80', '\xff', 'u', 'n'};
    for (int round = 0; round < 3000; ++round) {
        const json original = random_value(rng, 0);
        // Even rounds are compact, odd ones indented by two, so whitespace between tokens is
        // covered too.
        const std::string text = original.dump(round % 2 == 0 ? -1 : 2);
        json value;
        ASSERT_EQ(read_json(text, 1000, value), JsonFault::None) << text;
        EXPECT_EQ(value.dump(), original.dump()) << text;
        for (int change = 0; change < 8 && !text.empty(); ++change) {
            // Each change starts again from the valid text, so exactly one position is touched.
            // The replacement may equal the old byte or leave valid JSON; the check asks for
            // agreement, not refusal.
            std::string corrupted = text;
            const auto at = std::uniform_int_distribution<std::size_t>(0, corrupted.size() - 1)(rng);
            corrupted[at] = replacements[std::uniform_int_distribution<std::size_t>(0, sizeof replacements - 1)(rng)];
            expect_same_as_reference(corrupted);
        }
    }
}

}  // namespace
}  // namespace fennic::shell
