// A path as text on Linux: its bytes, with invalid UTF-8 replaced as
// everywhere else in the program (one U+FFFD per maximal subpart; the
// expected texts are Python's bytes.decode('utf-8', 'replace') of the same
// bytes).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sys/paths.h"

namespace fennic::sys {
namespace {

TEST(PathText, InvalidUtf8InAPathBecomesOneReplacementPerMaximalSubpart) {
    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {"/home/j\xC3\xB6rg/\xE2\x82\xAC", "/home/j\xC3\xB6rg/\xE2\x82\xAC"},
        {"/d/a\xE2\x82" "b\xF0\x90\x80", "/d/a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"/d/\xFF\xC0\xAF", "/d/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_to_text(std::filesystem::path(c.path)), c.text) << c.path;
}

}  // namespace
}  // namespace fennic::sys
