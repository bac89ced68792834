/*
 * Feeds release descriptions as JSON text to the manifest reader and checks the release or the
 * exact error text that comes back. A body gives its address and signature either at the top level
 * or per platform, where the list of keys decides which entry is used. The date goes through a
 * check of its own, which the last test calls directly with good and bad timestamps. Nothing is
 * fetched, and the tests share only the constant key list.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "update/rfc3339.h"

namespace fennic::update {
namespace {

// Order matters: the more specific key comes first and wins when a manifest offers both.
const std::vector<std::string> kLinuxKeys = {"linux-x86_64-zip", "linux-x86_64"};

TEST(Manifest, FormsThatGiveARelease) {
    struct Row {
        const char* body;
        const char* version;
        const char* url;
        const char* signature;
        const char* date;   // nullptr: none
        const char* notes;  // nullptr: none
    };
    // Row by row: a leading `v` is dropped from the version; `name` can stand in for `version`;
    // the platform's own entry is picked; `linux-x86_64-zip` wins although it comes second in the
    // object; and null notes or dates count as absent while unknown members are ignored. Addresses
    // such as "u" pass, so the reader does not judge the URL's form.
    const Row rows[] = {
        {R"({"version":"v0.3.2","url":"https://d/f.zip","signature":"c2ln"})", "0.3.2", "https://d/f.zip", "c2ln",
         nullptr, nullptr},
        {R"({"name":"0.4.0","notes":"n","pub_date":"2028-02-29T10:00:00.5+01:30","url":"u","signature":"s"})",
         "0.4.0", "u", "s", "2028-02-29T10:00:00.5+01:30", "n"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"a","signature":"b"},"windows-x86_64":{"url":"w","signature":"x"}}})",
         "1.0.0", "a", "b", nullptr, nullptr},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"a","signature":"b"},"linux-x86_64-zip":{"url":"z","signature":"y"}}})",
         "1.0.0", "z", "y", nullptr, nullptr},
        {R"({"version":"1.0.0","notes":null,"pub_date":null,"extra":[1,2],"url":"u","signature":"s"})", "1.0.0", "u",
         "s", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        auto release = read_manifest(row.body, kLinuxKeys, false);
        ASSERT_TRUE(release.ok()) << row.body << ": " << release.error();
        EXPECT_EQ(release->version.text(), row.version);
        EXPECT_EQ(release->url, row.url);
        EXPECT_EQ(release->signature, row.signature);
        // The date is handed on as the text that was served, with its fraction and offset, not
        // converted to UTC.
        EXPECT_EQ(release->pub_date.value_or("<none>"), row.date ? row.date : "<none>");
        EXPECT_EQ(release->notes.value_or("<none>"), row.notes ? row.notes : "<none>");
    }
}

// The members are deliberately not in alphabetical order. A JSON type that sorts its keys would
// put `alpha` and `signature` first and fail the comparison.
TEST(Manifest, RawJsonKeepsTheServedMemberOrder) {
    auto release = read_manifest(R"({"version":"1.0.0","zeta":1,"url":"u","alpha":2,"signature":"s"})", kLinuxKeys,
                                 false);
    ASSERT_TRUE(release.ok());
    EXPECT_EQ(release->raw.dump(), R"({"version":"1.0.0","zeta":1,"url":"u","alpha":2,"signature":"s"})");
}

TEST(Manifest, EveryErrorText) {
    struct Row {
        const char* body;
        std::vector<std::string> keys;
        // True when the page named the platform itself. The error then speaks of that one platform
        // instead of listing the fallback keys.
        bool page_target;
        // With nullptr just the fixed beginning of the date error is checked, not the reason after
        // it.
        const char* error;
    };
    const char* invalid = "Could not fetch a valid release JSON from the remote";
    // A field of the wrong type spoils the whole manifest: `platforms` as an array is invalid even
    // though a usable `url` and `signature` stand beside it. A chosen platform entry without its
    // signature gives the general error, while the same gap at the top level names the field. 2026
    // is no leap year, so its 29 February is out of range.
    const Row rows[] = {
        {"", kLinuxKeys, false, invalid},
        {"not json", kLinuxKeys, false, invalid},
        {"[]", kLinuxKeys, false, invalid},
        {R"({"url":"u","signature":"s"})", kLinuxKeys, false, invalid},
        {R"({"version":3,"url":"u","signature":"s"})", kLinuxKeys, false, invalid},
        {R"({"version":"1.0","url":"u","signature":"s"})", kLinuxKeys, false, invalid},
        {R"({"version":"1.0.0","notes":5,"url":"u","signature":"s"})", kLinuxKeys, false, invalid},
        {R"({"version":"1.0.0","platforms":[],"url":"u","signature":"s"})", kLinuxKeys, false, invalid},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"a"}}})", kLinuxKeys, false, invalid},
        {R"({"version":"1.0.0","signature":"s"})", kLinuxKeys, false,
         "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"u"})", kLinuxKeys, false,
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"u","signature":null})", kLinuxKeys, false,
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"a","signature":"b"},"linux-aarch64":{"url":"a","signature":"b"}}})",
         kLinuxKeys, false,
         "None of the fallback platforms `[\"linux-x86_64-zip\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"a","signature":"b"}}})", {"mine"}, true,
         "the platform `mine` was not found in the response `platforms` object"},
        {R"({"version":"1.0.0","pub_date":"2026-02-29T10:00:00Z","url":"u","signature":"s"})", kLinuxKeys, false,
         "invalid value for `pub_date`: input is out of range: day"},
        {R"({"version":"1.0.0","pub_date":"yesterday","url":"u","signature":"s"})", kLinuxKeys, false, nullptr},
    };
    for (const auto& row : rows) {
        auto release = read_manifest(row.body, row.keys, row.page_target);
        ASSERT_FALSE(release.ok()) << row.body;
        if (row.error != nullptr) {
            EXPECT_EQ(release.error(), row.error) << row.body;
        } else {
            EXPECT_TRUE(release.error().starts_with("invalid value for `pub_date`: ")) << release.error();
        }
    }
}

TEST(Rfc3339, AcceptsAndRefuses) {
    // Covers lower-case `t` and `z`, a leap second written as :60, nine fraction digits and a
    // negative offset with minutes.
    for (const char* good : {"2026-12-16T07:58:25Z", "2026-12-16t07:58:25z", "2024-02-29T00:00:00+00:00",
                             "2026-06-30T23:59:60Z", "2026-01-01T00:00:00.123456789-12:45"}) {
        EXPECT_TRUE(check_rfc3339(good).ok()) << good;
    }
    // 2100 is divisible by 100 but not by 400, so it has no 29 February. Other rows break the form
    // alone: no offset, a dot without digits, a space for the `T`, an offset without its colon, a
    // trailing space and a two-digit year.
    for (const char* bad : {"2026-12-16", "2026-12-16T07:58:25", "2026-13-01T00:00:00Z", "2026-04-31T00:00:00Z",
                            "2100-02-29T00:00:00Z", "2026-12-16T24:00:00Z", "2026-12-16T07:60:00Z",
                            "2026-12-16T07:58:25.Z", "2026-12-16 07:58:25Z", "2026-12-16T07:58:25+0100",
                            "2026-12-16T07:58:25Z ", "26-12-16T07:58:25Z"}) {
        EXPECT_FALSE(check_rfc3339(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace fennic::update
