/*
 * Checks the headers a page may add to updater requests: first that the JSON value is acceptable,
 * then how the accepted headers are merged with the updater's own. No request is sent.
 */
#include "update/request_headers.h"

#include <gtest/gtest.h>

namespace fennic::update {
namespace {

using nlohmann::json;

TEST(RequestHeaders, PageHeadersAreCheckedBeforeAnyRequest) {
    struct Row {
        json value;
        bool ok;
    };
    // Null means no headers and is fine, but numbers are not turned into text. A line break would
    // start a second header, so it is refused. The explicit length 3 keeps the zero byte in the
    // value, which a plain literal would cut off.
    const Row rows[] = {
        {nullptr, true},
        {json::object(), true},
        {{{"X-Channel", "beta"}, {"Authorization", "Bearer t"}}, true},
        {json::array(), false},
        {"X-A: b", false},
        {{{"X-A", 1}}, false},
        {{{"X A", "b"}}, false},
        {{{"X-A:", "b"}}, false},
        {{{"", "b"}}, false},
        {{{"X-A", "b\r\nX-Injected: 1"}}, false},
        {{{"X-A", std::string("b\0c", 3)}}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(read_page_headers(row.value).ok(), row.ok) << row.value.dump();
}

TEST(RequestHeaders, OwnAcceptAndUserAgentUnlessThePageNamesThem) {
    using H = Headers;
    // Order is part of the comparison: Accept first, the page's headers next, User-Agent last. A
    // page's name matches in any letter case and keeps its spelling.
    EXPECT_EQ(request_headers({{"X-A", "1"}}, "application/json", "0.3.1"),
              (H{{"Accept", "application/json"}, {"X-A", "1"}, {"User-Agent", "fennic-updater/0.3.1"}}));
    EXPECT_EQ(request_headers({{"ACCEPT", "*/*"}}, "application/octet-stream", "0.3.1"),
              (H{{"ACCEPT", "*/*"}, {"User-Agent", "fennic-updater/0.3.1"}}));
    EXPECT_EQ(request_headers({{"user-agent", "mine"}}, "application/json", "0.3.1"),
              (H{{"Accept", "application/json"}, {"user-agent", "mine"}}));
}

}  // namespace
}  // namespace fennic::update
