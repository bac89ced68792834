// The large-call request without a window: how its body is collected and
// split, and who is admitted through it.
#include "shell/large_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "shell/capability.h"

namespace fennic::shell {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
const std::string kStamp = std::string("http://127.0.0.1:5000\n1\n") + kToken + "\n";

// Feeds `body` to a collector in pieces of `piece` bytes, as WebKit's stream
// might hand it over.
struct Collected {
    Result<void> outcome;
    std::string head;
    std::optional<std::string> tail;
};

Collected collect(const std::string& body, std::size_t piece, std::optional<std::size_t> declared) {
    LargeCallBody collected(declared);
    std::size_t at = 0;
    while (at < body.size()) {
        const auto space = collected.space();
        EXPECT_FALSE(space.empty());
        const std::size_t n = std::min({piece, space.size(), body.size() - at});
        std::memcpy(space.data(), body.data() + at, n);
        at += n;
        if (auto committed = collected.commit(n); !committed) return {committed, {}, {}};
    }
    collected.finish();
    return {{}, std::string(collected.head()), collected.tail()};
}

TEST(LargeCallBody, SplitsTheStampedJsonFromTheRawTextInEveryPieceSize) {
    const std::string json = R"({"cmd":"x","args":{"a":1},"tail":"data"})";
    std::string raw(300000, 'A');
    raw[0] = 'B';
    raw[raw.size() - 1] = '\n';  // a newline inside the raw text is its own
    struct Case {
        const char* name;
        std::string body;
        std::string head;
        std::optional<std::string> tail;
    };
    const Case cases[] = {
        {"no raw text", kStamp + json, kStamp + json, std::nullopt},
        {"raw text", kStamp + json + "\n" + raw, kStamp + json, raw},
        {"empty raw text", kStamp + json + "\n", kStamp + json, std::string()},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{1} << 22}) {
            for (const auto declared : {std::optional<std::size_t>(c.body.size()), std::optional<std::size_t>()}) {
                const auto got = collect(c.body, piece, declared);
                const std::string label = std::string(c.name) + ", pieces of " + std::to_string(piece) +
                                          (declared ? ", length declared" : ", length unknown");
                ASSERT_TRUE(got.outcome.ok()) << label << ": " << got.outcome.error();
                EXPECT_EQ(got.head, c.head) << label;
                EXPECT_EQ(got.tail, c.tail) << label;
            }
        }
    }
}

TEST(LargeCallBody, ABodyOverTheLimitIsRefusedBeforeOrWhileItIsRead) {
    const auto declared_too_large = check_large_call_request("POST", kMaxMessageBytes + 1);
    ASSERT_FALSE(declared_too_large.ok());
    EXPECT_EQ(declared_too_large.error(), "the call is too large: " + std::to_string(kMaxMessageBytes + 1) +
                                              " bytes, the limit is " + std::to_string(kMaxMessageBytes));
    EXPECT_TRUE(check_large_call_request("POST", kMaxMessageBytes).ok());
    EXPECT_TRUE(check_large_call_request("POST", std::nullopt).ok());
    for (const char* method : {"GET", "PUT", "OPTIONS", "post", ""}) {
        const auto refused = check_large_call_request(method, 10);
        ASSERT_FALSE(refused.ok()) << method;
        EXPECT_EQ(refused.error(), "malformed bridge message") << method;
    }

    // A body that says nothing of its length, or claims less than it sends,
    // is cut off at the limit.
    for (const auto declared : {std::optional<std::size_t>(), std::optional<std::size_t>(100)}) {
        LargeCallBody collected(declared);
        std::size_t fed = 0;
        Result<void> outcome;
        while (outcome.ok() && fed <= kMaxMessageBytes) {
            const auto space = collected.space();
            const std::size_t n = std::min<std::size_t>(space.size(), 1 << 20);
            std::memset(space.data(), fed < 200 ? '\n' : 'x', n);
            fed += n;
            outcome = collected.commit(n);
        }
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "the call is too large: over " + std::to_string(kMaxMessageBytes) +
                                       " bytes, the limit is " + std::to_string(kMaxMessageBytes));
        EXPECT_LE(fed, kMaxMessageBytes + (std::size_t{1} << 20));
    }
}

class LargeCallAdmission : public ::testing::Test {
protected:
    void SetUp() override {
        Capability capability;
        capability.identifier = "main-capability";
        capability.windows = {"main"};
        capability.remote_urls = {"http://localhost:*", "http://127.0.0.1:*"};
        auto made = CallerPolicy::from(capability);
        ASSERT_TRUE(made.ok()) << made.error();
        policy = made->narrowed_to_port(5000);
        (void)pages.page_for(kRetired);
        pages.close_all();
        live = pages.page_for(kLive);
    }

    static constexpr const char* kLive = "11111111111111111111111111111111";
    static constexpr const char* kRetired = "22222222222222222222222222222222";
    CallerPolicy policy;
    PageRegistry pages{"main", nullptr};
    std::shared_ptr<Page> live;
};

TEST_F(LargeCallAdmission, OnlyTheLivePagesOwnBridgeScriptGetsIn) {
    // A page that was shown before (kRetired) ended with a navigation; kLive
    // was made known afterwards, as the bridge script does before a large
    // call.
    struct Case {
        const char* name;
        std::string window;
        std::string origin;
        bool top;
        std::string token;
        std::optional<std::string> origin_header;
        std::string error;  // empty: admitted
    };
    const std::string refused_origin = "calls from the origin `http://127.0.0.1:5001` are not allowed by capability `main-capability`";
    const std::string mismatch = "the call's stamp does not match the origin of its request";
    const Case cases[] = {
        {"the live page", "main", "http://127.0.0.1:5000", true, kLive, "http://127.0.0.1:5000", ""},
        {"another port of this machine", "main", "http://127.0.0.1:5001", true, kLive, "http://127.0.0.1:5001",
         refused_origin},
        {"a foreign site", "main", "http://evil.example", true, kLive, "http://evil.example",
         "calls from the origin `http://evil.example` are not allowed by capability `main-capability`"},
        {"a frame", "main", "http://127.0.0.1:5000", false, kLive, "http://127.0.0.1:5000",
         "calls from a frame inside the page are not allowed"},
        {"another window", "second", "http://127.0.0.1:5000", true, kLive, "http://127.0.0.1:5000",
         "calls from the window `second` are not allowed by capability `main-capability`"},
        // A script that claims another allowed origin than its own.
        {"stamp and request disagree", "main", "http://localhost:5000", true, kLive, "http://127.0.0.1:5000",
         mismatch},
        {"no Origin header", "main", "http://127.0.0.1:5000", true, kLive, std::nullopt, mismatch},
        {"opaque request origin", "main", "http://127.0.0.1:5000", true, kLive, "null", mismatch},
        // Tokens that no live page of this window holds.
        {"a page navigated away from", "main", "http://127.0.0.1:5000", true, kRetired, "http://127.0.0.1:5000",
         "the page that made this call has gone away"},
        {"a guessed token", "main", "http://127.0.0.1:5000", true, "33333333333333333333333333333333",
         "http://127.0.0.1:5000", "the call names no page of this window"},
    };
    for (const auto& c : cases) {
        const InboundMessage message{c.origin, c.top, c.token, {}};
        const auto admitted = admit_large_call(policy, c.window, pages, message, c.origin_header);
        if (c.error.empty()) {
            ASSERT_TRUE(admitted.ok()) << c.name << ": " << admitted.error();
            EXPECT_EQ(*admitted, live) << c.name;
        } else {
            ASSERT_FALSE(admitted.ok()) << c.name;
            EXPECT_EQ(admitted.error(), c.error) << c.name;
        }
    }
    // Admission never makes a page known.
    EXPECT_EQ(pages.pages().size(), 1u);
}

}  // namespace
}  // namespace fennic::shell
