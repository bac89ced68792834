// Per-page state: resource handles, listeners, channels, and what becomes of
// them when a page ends.
#include "shell/page.h"

#include <gtest/gtest.h>

namespace fennic::shell {
namespace {

using nlohmann::json;

struct Counted : Resource {
    explicit Counted(int& live) : live_(live) { ++live_; }
    ~Counted() override { --live_; }
    int& live_;
};

struct Other : Resource {};

TEST(BridgeResources, IdsAreNeverReusedAndEntriesHaveTheirOwnType) {
    int live = 0;
    ResourceTable table;
    const auto a = table.add(std::make_shared<Counted>(live));
    const auto b = table.add(std::make_shared<Other>());
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(table.get_as<Counted>(a), nullptr);
    EXPECT_EQ(table.get_as<Counted>(b), nullptr) << "a handle of another kind is no Counted";
    EXPECT_TRUE(table.close(a));
    EXPECT_FALSE(table.close(a));
    EXPECT_EQ(live, 0);
    const auto c = table.add(std::make_shared<Counted>(live));
    EXPECT_NE(c, a);
    EXPECT_EQ(table.get(a), nullptr);
    EXPECT_EQ(table.size(), 2u);
    table.clear();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(table.size(), 0u);
}

TEST(BridgeResources, AResourceHeldByARunningCommandOutlivesItsEntry) {
    int live = 0;
    ResourceTable table;
    const auto id = table.add(std::make_shared<Counted>(live));
    auto held = table.get(id);
    table.clear();
    EXPECT_EQ(live, 1);
    held.reset();
    EXPECT_EQ(live, 0);
}

TEST(BridgePages, EndedPagesDropTheirStateAndStayEnded) {
    std::vector<std::pair<std::string, json>> sent;
    PageRegistry pages("main", [&](const std::string& token, const std::string& text) {
        sent.emplace_back(token, json::parse(text));
    });
    int live = 0;
    auto first = pages.page_for("aaaaaaaaaaaaaaaa");
    EXPECT_EQ(pages.page_for("aaaaaaaaaaaaaaaa"), first);
    first->resources().add(std::make_shared<Counted>(live));
    first->add_listener("e", 1);
    auto second = pages.page_for("bbbbbbbbbbbbbbbb");
    second->add_listener("e", 2);
    EXPECT_EQ(pages.pages().size(), 2u);

    EXPECT_TRUE(first->deliver_event("e", R"({"x":1})"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "aaaaaaaaaaaaaaaa");
    EXPECT_EQ(sent[0].second, json::parse(R"({"kind":"event","event":"e","ids":[1],"payload":{"x":1}})"));

    pages.close_all();
    EXPECT_EQ(live, 0);
    EXPECT_TRUE(first->closed());
    EXPECT_TRUE(pages.pages().empty());
    EXPECT_FALSE(first->deliver_event("e", "1"));
    EXPECT_FALSE(first->send_channel_message(3, "1"));
    EXPECT_EQ(sent.size(), 1u);

    // A late call from a document that has gone gets an ended page; a new
    // document gets a live one.
    auto late = pages.page_for("aaaaaaaaaaaaaaaa");
    EXPECT_TRUE(late->closed());
    late->resources().add(std::make_shared<Counted>(live));
    late->add_listener("e", 5);
    EXPECT_TRUE(late->listeners_of("e").empty());
    EXPECT_TRUE(pages.pages().empty());
    auto fresh = pages.page_for("cccccccccccccccc");
    EXPECT_FALSE(fresh->closed());
    EXPECT_EQ(pages.pages().size(), 1u);
}

TEST(BridgePages, ChannelMessagesCarryConsecutiveIndexesPerChannel) {
    std::vector<json> sent;
    Page page("main", "abcdefabcdefabcd", [&](const std::string&, const std::string& text) {
        sent.push_back(json::parse(text));
    });
    EXPECT_TRUE(page.send_channel_message(4, R"({"event":"Started","data":{"contentLength":null}})"));
    EXPECT_TRUE(page.send_channel_message(4, R"({"event":"Progress","data":{"chunkLength":10}})"));
    EXPECT_TRUE(page.send_channel_message(6, R"("other")"));
    EXPECT_TRUE(page.send_channel_message(4, R"({"event":"Finished"})"));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], json::parse(R"({"kind":"channel","id":4,"index":0,"message":{"event":"Started","data":{"contentLength":null}}})"));
    EXPECT_EQ(sent[1]["index"], 1);
    EXPECT_EQ(sent[2]["id"], 6);
    EXPECT_EQ(sent[2]["index"], 0);
    EXPECT_EQ(sent[3]["index"], 2);
}

TEST(BridgePages, ChannelArgumentsAreRecognisedOnlyInTheirExactForm) {
    struct Case {
        json value;
        std::optional<std::uint64_t> id;
    };
    const Case cases[] = {
        {"__fennic_channel__:12", 12},
        {"__fennic_channel__:0", 0},
        {"__fennic_channel__:", std::nullopt},
        {"__fennic_channel__:1x", std::nullopt},
        {"__fennic_channel__:-1", std::nullopt},
        {"__fennic_channel__:99999999999999999", std::nullopt},
        {"channel:12", std::nullopt},
        {12, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_id(c.value), c.id) << c.value;
}

}  // namespace
}  // namespace fennic::shell
