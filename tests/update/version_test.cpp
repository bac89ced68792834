/*
 * Checks version handling in three stages: parsing text, ordering two parsed versions, and
 * deciding from that order whether an offered version is an update. The later tests parse their
 * inputs through a small helper, so they rely on the parser that the first test covers.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace fennic::update {
namespace {

// For texts that must parse. A function returning a value cannot use the ASSERT macros, so a bad
// text is recorded as a failure and an empty version lets the test run on.
Version v(const char* text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? *parsed : Version{};
}

TEST(Version, ParsesAndDropsLeadingV) {
    struct Row {
        const char* text;
        const char* normal;  // nullptr: refused
    };
    // Any number of leading `v` is dropped, but a capital `V` is not. Leading zeros are refused in
    // numbers, yet `0A` is allowed because it is not purely numeric. The last row has more digits
    // than a 64-bit integer can hold.
    const Row rows[] = {
        {"0.3.2", "0.3.2"},
        {"v0.3.2", "0.3.2"},
        {"vvv1.0.0", "1.0.0"},
        {"1.2.3-beta.1+exp.sha.5114f85", "1.2.3-beta.1+exp.sha.5114f85"},
        {"1.0.0+001", "1.0.0+001"},  // leading zeros are allowed in build metadata
        {"1.0.0-0A.is.legal", "1.0.0-0A.is.legal"},
        {"V1.0.0", nullptr},
        {"1.0", nullptr},
        {"1.0.0.0", nullptr},
        {"01.0.0", nullptr},
        {"1.0.0-01", nullptr},
        {"1.0.0-", nullptr},
        {"1.0.0-a..b", nullptr},
        {"1.0.0+", nullptr},
        {"1.0.0-a_b", nullptr},
        {" 1.0.0", nullptr},
        {"", nullptr},
        {"v", nullptr},
        {"99999999999999999999.0.0", nullptr},
    };
    for (const auto& row : rows) {
        auto parsed = parse_version(row.text);
        if (row.normal == nullptr) {
            EXPECT_FALSE(parsed.ok()) << row.text;
        } else {
            ASSERT_TRUE(parsed.ok()) << row.text << ": " << parsed.error();
            EXPECT_EQ(parsed->text(), row.normal);
        }
    }
}

TEST(Version, OrdersFieldByField) {
    // Each row is strictly lower than the next.
    const char* ascending[] = {
        "0.3.0",         "0.3.1-alpha",   "0.3.1-alpha.1", "0.3.1-alpha.beta", "0.3.1-beta",
        "0.3.1-beta.2",  "0.3.1-beta.11", "0.3.1-rc.1",    "0.3.1",            "0.3.1+build.1",
        "0.3.1+build.2", "0.3.1+build.b", "0.3.2",         "0.10.0",           "1.0.0",
    };
    // Neighbours are compared in both directions, so a comparison that is not symmetric fails too.
    // Numbers are ordered by value, which puts beta.11 after beta.2 and 0.10.0 after 0.3.2. Build
    // metadata also takes part here, although Semantic Versioning ignores it for precedence.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(compare(v(ascending[i]), v(ascending[i + 1])), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(compare(v(ascending[i + 1]), v(ascending[i])), 0) << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_EQ(compare(v("v1.2.3-rc.1+b"), v("1.2.3-rc.1+b")), 0);
}

TEST(Version, UpdateRuleWithAndWithoutDowngrades) {
    struct Row {
        const char* offered;
        bool update;
        bool update_allowing_downgrades;
    };
    // Without downgrades an offer must be higher than 0.3.1; with them it must merely differ, so
    // the same version is no update in either case. `0.3.1+build.7` counts as higher because of
    // its build metadata, and `0.3.1-rc.1` is lower than the release it leads to.
    const Row rows[] = {
        {"0.3.2", true, true},      {"v0.3.2", true, true},         {"0.3.1", false, false},
        {"v0.3.1", false, false},   {"0.3.0", false, true},         {"0.3.1-rc.1", false, true},
        {"0.3.2-rc.1", true, true}, {"0.3.1+build.7", true, true},  {"0.2.99", false, true},
    };
    const Version current = v("0.3.1");
    for (const auto& row : rows) {
        EXPECT_EQ(is_update(current, v(row.offered), false), row.update) << row.offered;
        EXPECT_EQ(is_update(current, v(row.offered), true), row.update_allowing_downgrades) << row.offered;
    }
}

}  // namespace
}  // namespace fennic::update
