/*
 * Tests the byte form of a hand-over: a folder and its arguments, joined with bars and closed by
 * one NUL. Building and splitting are each pinned against literal bytes, then run back to back.
 * Splitting is also given input of other shapes, such as bytes without a NUL or with invalid
 * UTF-8.
 */
#include "sys/handover_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennic::sys {
namespace {

using namespace std::string_literals;

TEST(HandOverText, NamesComeFromTheIdentifier) {
    const auto names = instance_names("com.fennic.moxtel");
    EXPECT_EQ(names.mutex, "com.fennic.moxtel-sim");
    EXPECT_EQ(names.window_class, "com.fennic.moxtel-sic");
    EXPECT_EQ(names.window_title, "com.fennic.moxtel-siw");
}

TEST(HandOverText, BuildsFolderThenArgumentsWithOneNul) {
    // The `s` suffix keeps the whole literal, so the closing NUL takes part in the comparison; a
    // plain literal would be read only up to it.
    EXPECT_EQ(build_handover_bytes("/home/u", {"/opt/fennic/fennic", "--flag", "a b"}),
              "/home/u|/opt/fennic/fennic|--flag|a b\0"s);
    EXPECT_EQ(build_handover_bytes("", {"fennic"}), "|fennic\0"s);
}

// A command line longer than a message may be is cut to fit, at the end of
// a character, so the launch is still handed over.
TEST(HandOverText, ATextOverTheLimitIsCutToItAtACharacter) {
    struct Case {
        const char* name;
        std::string last;       // the argument that crosses the limit
        std::size_t cut_back;   // bytes short of the limit where the text ends
    };
    const std::string euro = "\xE2\x82\xAC";
    const std::string emoji = "\xF0\x9F\x98\x80";
    // "/d|" and then one argument: the limit falls `k` bytes into the
    // character that `last` ends with.
    const Case cases[] = {
        {"plain text", std::string(kMaxHandOverBytes, 'a'), 0},
        {"inside a three-byte character", std::string(kMaxHandOverBytes - 1 - 3 - 1, 'a') + euro, 1},
        {"inside a four-byte character", std::string(kMaxHandOverBytes - 1 - 3 - 2, 'a') + emoji, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = build_handover_bytes("/d", {c.last, "after"});
        // The limit counts the closing NUL. In the euro case "/d|" and the run of a's take
        // kMaxHandOverBytes - 2 bytes, which leaves room for one byte of the sign before the NUL;
        // the whole character is dropped and the total ends one short.
        ASSERT_EQ(bytes.size(), kMaxHandOverBytes - c.cut_back);
        EXPECT_EQ(bytes.back(), '\0');
        const std::string text = bytes.substr(0, bytes.size() - 1);
        EXPECT_EQ(text, ("/d|" + c.last).substr(0, text.size()));
        EXPECT_EQ(split_handover_bytes(bytes).args.size(), 1u) << "no replacement character, no later argument";
        // Splitting turns invalid UTF-8 into U+FFFD, so a character cut in half would show here.
        EXPECT_EQ(split_handover_bytes(bytes).args[0].find("\xEF\xBF\xBD"), std::string::npos);
    }
    // What fits is left whole.
    const std::string fits(kMaxHandOverBytes - 4, 'b');
    // "/d|", the argument and the NUL come to exactly the limit.
    EXPECT_EQ(build_handover_bytes("/d", {fits}), "/d|" + fits + std::string(1, '\0'));
}

TEST(HandOverText, SplitsWhatArrives) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string cwd;
        std::vector<std::string> args;
    };
    // Text without a bar is all folder and gives no arguments; each bar before the NUL starts one
    // more, so "||" gives two empty ones.
    const Case cases[] = {
        {"plain", "/home/u|/opt/fennic|--x\0"s, "/home/u", {"/opt/fennic", "--x"}},
        {"empty folder", "|/opt/fennic|x\0"s, "", {"/opt/fennic", "x"}},
        {"a bar inside an argument splits it", "/w|/opt/fennic|a|b\0"s, "/w", {"/opt/fennic", "a", "b"}},
        {"blank argument kept", "/w|/opt/fennic| a b \0"s, "/w", {"/opt/fennic", " a b "}},
        {"nothing after the NUL is read", "/w|p\0|evil|more"s, "/w", {"p"}},
        {"no NUL at all", "/w|p"s, "/w", {"p"}},
        {"only a folder", "/w\0"s, "/w", {}},
        {"nothing", ""s, "", {}},
        {"empty pieces", "||\0"s, "", {"", ""}},
        {"invalid UTF-8 becomes U+FFFD", "/w\xff|a\xc3(\0"s, "/w\xEF\xBF\xBD", {"a\xEF\xBF\xBD("}},
        {"non-ASCII kept", "/home/jörg|Ω\0"s, "/home/jörg", {"Ω"}},
    };
    for (const auto& c : cases) {
        const auto handover = split_handover_bytes(c.bytes);
        EXPECT_EQ(handover.cwd, c.cwd) << c.name;
        EXPECT_EQ(handover.args, c.args) << c.name;
    }
}

// Bars are left out because splitting takes each one as a separator, so an argument holding one
// would not come back whole.
TEST(HandOverText, RoundTripsArgumentsWithoutBars) {
    const std::vector<std::string> args{"/opt/fennic/fennic", "", "--open=\"x y\"", "tab\there", "日本"};
    const auto handover = split_handover_bytes(build_handover_bytes("/tmp/a b", args));
    EXPECT_EQ(handover.cwd, "/tmp/a b");
    EXPECT_EQ(handover.args, args);
}

}  // namespace
}  // namespace fennic::sys
