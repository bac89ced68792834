// Calls posted over a channel whose engine stamps each message itself
// (WebView2): the page's text is only its token, the call's id and the
// call, and the reply names the call it answers.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <string>

namespace fennic::shell {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

TEST(BridgePostedCalls, TokenIdAndCallAreSplitAndAnythingElseIsMalformed) {
    const std::string raw = std::string(kToken) + "\n42\n" + R"({"cmd":"x"})" + "\nraw tail";
    const auto parsed = parse_posted_call(raw);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->page_token, kToken);
    EXPECT_EQ(parsed->id, 42u);
    EXPECT_EQ(parsed->body, std::string(R"({"cmd":"x"})") + "\nraw tail");
    EXPECT_EQ(parsed->body.data(), raw.data() + raw.size() - parsed->body.size());

    const auto bare = parse_posted_call(std::string(kToken) + "\n999999999999999\n");
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(bare->id, 999999999999999u);
    EXPECT_TRUE(bare->body.empty());

    const std::string token(kToken);
    for (const std::string& bad : {
             std::string(R"({"cmd":"x"})"),
             token + "\n1",                              // no end of the id
             token + "\n\n{}",                          // no id
             token + "\n-1\n{}",                        // not a number
             token + "\n1234567890123456\n{}",          // too long for an id
             token + "\n 1\n{}",
             std::string("0123456\n1\n{}"),            // token too short
             std::string("0123456789ABCDEF\n1\n{}"),   // not lower case
             "http://127.0.0.1:5000\n1\n" + token + "\n{}",  // a stamp is not the page's to give
         }) {
        const auto refused = parse_posted_call(bad);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error(), "malformed bridge message") << bad;
    }
}

TEST(BridgePostedCalls, RepliesNameTheirCallAndCarryTheEnvelope) {
    const auto ok = nlohmann::json::parse(reply_delivery(7, true, R"({"a":[1,2]})"));
    EXPECT_EQ(ok, (nlohmann::json{{"kind", "reply"}, {"id", 7}, {"reply", {{"ok", true}, {"value", {{"a", {1, 2}}}}}}}));
    const auto failed = nlohmann::json::parse(reply_delivery(8, false, "no \"such\" command\n"));
    EXPECT_EQ(failed, (nlohmann::json{{"kind", "reply"}, {"id", 8}, {"reply", {{"ok", false}, {"error", "no \"such\" command\n"}}}}));
}

}  // namespace
}  // namespace fennic::shell
