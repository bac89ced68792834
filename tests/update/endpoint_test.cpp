/*
 * Pins down how an update endpoint's URL is filled in and accepted, and how a build names itself
 * when looking for its entry in a manifest. The URL tests run tables of inputs through the
 * template filler and the https check; the platform test compares key lists, then the values
 * reported for the running build. The tests share no state.
 */
#include "update/endpoint.h"

#include <gtest/gtest.h>

#include "sys/system_traits.h"
#include "update/platform.h"

namespace fennic::update {
namespace {

TEST(Endpoint, FillsPlainAndPercentEncodedTemplates) {
    const TemplateValues values{"0.3.1", "linux", "x86_64", "zip"};
    struct Row {
        const char* url;
        const char* filled;
    };
    // A placeholder is filled when both its brace pairs are plain or both are percent-encoded,
    // with hex digits in either case. Names match exactly, so capitals, inner spaces and single
    // braces leave the text as it was, and %7B%7B is not closed by a plain }}.
    const Row rows[] = {
        {"https://u.example/desktop-updates/fennic/stable/latest.json",
         "https://u.example/desktop-updates/fennic/stable/latest.json"},
        {"https://u.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
         "https://u.example/linux/x86_64/0.3.1?b=zip"},
        {"https://u.example/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D/%7B%7Bbundle_type%7D%7D",
         "https://u.example/linux-x86_64/0.3.1/zip"},
        {"https://u.example/{{target}}{{target}}", "https://u.example/linuxlinux"},
        {"https://u.example/{{TARGET}}/{{ target }}/{target}", "https://u.example/{{TARGET}}/{{ target }}/{target}"},
        {"https://u.example/%7B%7Btarget}}", "https://u.example/%7B%7Btarget}}"},
    };
    for (const auto& row : rows) EXPECT_EQ(fill_endpoint_template(row.url, values), row.filled) << row.url;
}

TEST(Endpoint, OnlyHttpsIsAccepted) {
    const char* refusal = "The configured updater endpoint must use a secure protocol like `https`.";
    EXPECT_TRUE(require_secure_endpoint("https://u.example/latest.json").ok());
    EXPECT_TRUE(require_secure_endpoint("HTTPS://u.example/latest.json").ok());
    // httpsx shows that a matching start is not enough, and https:/u that both slashes are needed.
    for (const char* url : {"http://u.example/latest.json", "ftp://u.example/x", "httpsx://u", "", "https:/u"}) {
        auto checked = require_secure_endpoint(url);
        ASSERT_FALSE(checked.ok()) << url;
        EXPECT_EQ(checked.error(), refusal);
    }
}

// Keys run from the most specific to the least; a key named by the page replaces the whole list,
// with no fallback.
TEST(Platform, KeysFallBackUnlessThePageNamesOne) {
    EXPECT_EQ(platform_keys({"windows", "x86_64", "nsis"}, std::nullopt),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(platform_keys({"linux", "aarch64", "zip"}, std::nullopt),
              (std::vector<std::string>{"linux-aarch64-zip", "linux-aarch64"}));
    EXPECT_EQ(platform_keys({"linux", "x86_64", "zip"}, std::string("custom-key")),
              (std::vector<std::string>{"custom-key"}));
    // Each system's name in the manifests and how its builds are packaged.
    struct Expected {
        const char* target;
        const char* bundle_type;
    };
    const auto expected = [](sys::System system) -> Expected {
        switch (system) {
            case sys::System::Linux: return {"linux", "zip"};
            case sys::System::Windows: return {"windows", "nsis"};
        }
        // Reached only for a value without a case above.
        return {"", ""};
    }(sys::this_system());
    const Platform here = this_platform();
    EXPECT_EQ(here.target, expected.target);
    EXPECT_EQ(here.bundle_type, expected.bundle_type);
#if defined(__x86_64__)
    EXPECT_EQ(here.arch, "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(here.arch, "aarch64");
#endif
}

}  // namespace
}  // namespace fennic::update
