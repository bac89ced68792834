/*
 * Checks how a JSON value becomes an optional page timeout: null gives none, a number in range
 * gives whole milliseconds, and everything else in the table gives a fixed error text. One table
 * drives the test, and each row holds either the expected result or the expected error.
 */
#include "update/page_timeout.h"

#include <gtest/gtest.h>

namespace fennic::update {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

TEST(PageTimeout, APositiveNumberOfMillisecondsOrNone) {
    struct Row {
        json value;
        std::optional<milliseconds> timeout;
        const char* error;  // nullptr: taken
    };
    // Fractions round up, so 0.25 becomes 1 and 1500.5 becomes 1501; rounding down would turn 0.25
    // into the refused 0. The upper bound is inclusive: 1e12 is taken and 1e12 + 1, which a double
    // still holds exactly, is not.
    const Row rows[] = {
        {nullptr, std::nullopt, nullptr},
        {30000, milliseconds(30000), nullptr},
        {0.25, milliseconds(1), nullptr},
        {1500.5, milliseconds(1501), nullptr},
        {1e12, milliseconds(1000000000000), nullptr},
        // 0 would be no limit at all for one HTTP client and one already
        // past for the other.
        {0, std::nullopt, "expected more than 0 milliseconds"},
        {0.0, std::nullopt, "expected more than 0 milliseconds"},
        {-0.0, std::nullopt, "expected more than 0 milliseconds"},
        {-1, std::nullopt, "expected more than 0 milliseconds"},
        {1e12 + 1, std::nullopt, "expected at most 1000000000000 milliseconds"},
        {1e300, std::nullopt, "expected at most 1000000000000 milliseconds"},
        {"100", std::nullopt, "expected milliseconds as a number"},
        {true, std::nullopt, "expected milliseconds as a number"},
        {json::object(), std::nullopt, "expected milliseconds as a number"},
    };
    for (const auto& row : rows) {
        auto read = read_page_timeout(row.value);
        if (row.error == nullptr) {
            ASSERT_TRUE(read.ok()) << row.value.dump() << ": " << read.error();
            EXPECT_EQ(*read, row.timeout) << row.value.dump();
        } else {
            ASSERT_FALSE(read.ok()) << row.value.dump();
            EXPECT_EQ(read.error(), row.error) << row.value.dump();
        }
    }
}

}  // namespace
}  // namespace fennic::update
