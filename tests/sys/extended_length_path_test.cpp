/*
 * Compares the results of with_extended_length_prefix with a table of expected strings; the paths
 * need not exist.
 */
#include "sys/extended_length_path.h"

#include <gtest/gtest.h>

namespace fennic::sys {
namespace {

TEST(ExtendedLengthPath, FullPathsGainThePrefixOthersStayAsTheyAre) {
    struct Case {
        const wchar_t* path;
        const wchar_t* expected;
    };
    // A drive path gains the prefix only with a backslash after its colon, and a share's two
    // leading backslashes become \\?\UNC\. Prefixed, device, relative, rooted and empty paths come
    // back unchanged.
    const Case cases[] = {
        {L"C:\\Users\\me\\file.txt", L"\\\\?\\C:\\Users\\me\\file.txt"},
        {L"d:\\", L"\\\\?\\d:\\"},
        {L"\\\\server\\share\\dir", L"\\\\?\\UNC\\server\\share\\dir"},
        {L"\\\\?\\C:\\already", L"\\\\?\\C:\\already"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
        {L"relative\\file", L"relative\\file"},
        {L"C:drive-relative", L"C:drive-relative"},
        {L"\\rooted", L"\\rooted"},
        {L"\\\\", L"\\\\"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_extended_length_prefix(c.path), c.expected);
    }
}

}  // namespace
}  // namespace fennic::sys
