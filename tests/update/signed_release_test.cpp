/*
 * Checks that a signature's trusted comment ties it to the release being offered. The first test
 * covers splitting the comment into named fields, the second comparing its file and version with
 * the download address and the announced version. A field that is absent sets no condition, so a
 * comment without either is accepted.
 */
#include "update/signed_release.h"

#include <gtest/gtest.h>

namespace fennic::update {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(SignedRelease, ReadsTheTrustedCommentsFields) {
    struct Row {
        const char* comment;
        Fields fields;
    };
    // With tabs in the comment, blanks belong to the value, as in `My App 0.3.2.zip`; without
    // tabs, blanks separate the fields, and two in a row add no empty one. The first colon ends
    // the name, so `file:a:b.zip` gives `a:b.zip`. Words without a colon, like `hashed`, or
    // without a name, like `:x`, are dropped.
    const Row rows[] = {
        // minisign's own form: tabs, a flag, a name with blanks.
        {"timestamp:1799066997\tfile:My App 0.3.2.zip\thashed",
         {{"timestamp", "1799066997"}, {"file", "My App 0.3.2.zip"}}},
        // The release command's form.
        {"file:Fennic_0.3.2_linux-x86_64.zip version:0.3.2",
         {{"file", "Fennic_0.3.2_linux-x86_64.zip"}, {"version", "0.3.2"}}},
        {"version:0.3.2  channel:beta file:a.zip", {{"version", "0.3.2"}, {"channel", "beta"}, {"file", "a.zip"}}},
        {"file:a:b.zip", {{"file", "a:b.zip"}}},
        {"signed by the release team", {}},
        {":x", {}},
        {"", {}},
    };
    // The vectors are compared whole, so the fields must also come in the order of the comment.
    for (const auto& row : rows) EXPECT_EQ(trusted_comment_fields(row.comment), row.fields) << row.comment;
}

TEST(SignedRelease, TheFileAndVersionMustBeTheAnnouncedOnes) {
    struct Row {
        const char* what;
        const char* comment;
        const char* url;
        const char* version;
        const char* error;  // nullptr: accepted
    };
    // The downloaded name is the last path segment, percent-decoded and without query or fragment:
    // `My%20App%2b1%20%C3%A9.zip` becomes `My App+1 é.zip`. The signed name is taken literally and
    // compared with case, so a signed `My%20App.zip` does not match. When file and version both
    // differ, the file's error is the one reported.
    const Row rows[] = {
        {"release command's fields", "file:Fennic_9.9.9.zip version:9.9.9", "https://h/d/Fennic_9.9.9.zip", "9.9.9",
         nullptr},
        {"fields in another order, unknown ones", "timestamp:5 version:9.9.9 channel:beta file:Fennic_9.9.9.zip",
         "https://h/d/Fennic_9.9.9.zip", "9.9.9", nullptr},
        {"minisign's default comment", "timestamp:1799066997\tfile:Fennic_9.9.9.zip\thashed",
         "https://h/d/Fennic_9.9.9.zip", "9.9.9", nullptr},
        {"percent-encoded segment", "timestamp:1\tfile:My App+1 é.zip\thashed",
         "https://h/d/My%20App%2b1%20%C3%A9.zip", "9.9.9", nullptr},
        {"query and fragment are no part of the name", "file:a.zip", "https://h/d/a.zip?next=/b.zip&t=1#x",
         "9.9.9", nullptr},
        {"signed version with a leading v", "file:a.zip version:v9.9.9", "https://h/a.zip", "9.9.9", nullptr},
        {"no fields at all", "signed by the release team", "https://h/d/a.zip", "9.9.9", nullptr},
        {"only a time stamp", "timestamp:1", "https://h/d/a.zip", "9.9.9", nullptr},
        {"another app's old file", "file:Other_0.0.1.zip version:0.0.1", "https://h/d/Fennic_9.9.9.zip", "9.9.9",
         "the update's signature is for the file `Other_0.0.1.zip`, not for the downloaded `Fennic_9.9.9.zip`"},
        {"names differ only in case", "file:fennic.zip", "https://h/Fennic.zip", "9.9.9",
         "the update's signature is for the file `fennic.zip`, not for the downloaded `Fennic.zip`"},
        {"the encoded name is not the name", "file:My%20App.zip", "https://h/My%20App.zip", "9.9.9",
         "the update's signature is for the file `My%20App.zip`, not for the downloaded `My App.zip`"},
        {"another version of the same file name", "file:update.zip version:0.0.1", "https://h/update.zip", "9.9.9",
         "the update's signature is for version `0.0.1`, not for the offered `9.9.9`"},
        {"a pre-release of the version", "version:9.9.9-beta.1", "https://h/update.zip", "9.9.9",
         "the update's signature is for version `9.9.9-beta.1`, not for the offered `9.9.9`"},
        {"a version that is none", "version:latest", "https://h/update.zip", "9.9.9",
         "the update's signature is for version `latest`, not for the offered `9.9.9`"},
        {"an address without a file name", "file:update.zip", "https://h", "9.9.9",
         "the update's signature is for the file `update.zip`, not for the downloaded ``"},
    };
    for (const auto& row : rows) {
        // The offered version has to parse before it can be passed on. The signed one stays text
        // in the comment, which lets a row use `latest` and expect it quoted back in the error.
        auto version = parse_version(row.version);
        ASSERT_TRUE(version.ok());
        auto checked = check_signed_release(row.comment, row.url, *version);
        if (row.error == nullptr) {
            EXPECT_TRUE(checked.ok()) << row.what << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked.ok()) << row.what;
            EXPECT_EQ(checked.error(), row.error) << row.what;
        }
    }
}

}  // namespace
}  // namespace fennic::update
