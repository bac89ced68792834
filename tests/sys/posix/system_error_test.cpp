#include "sys/system_error.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fennic::sys {
namespace {

// An errno value reads the same whichever category carries it, and an error
// from the standard library's file functions reads like one from a system call.
TEST(SystemError, TextIsTheSystemMessageAndTheCode) {
    test::TempDir tmp;
    { std::ofstream(tmp / "file") << "x"; }
    std::error_code from_filesystem;
    std::filesystem::create_directories(tmp / "file" / "below", from_filesystem);

    struct Case {
        std::error_code error;
        std::string text;
    };
    const Case cases[] = {
        {std::error_code(ENOENT, std::generic_category()), "No such file or directory (os error 2)"},
        {std::error_code(EACCES, std::system_category()), "Permission denied (os error 13)"},
        {std::make_error_code(std::errc::is_a_directory), "Is a directory (os error 21)"},
        {std::error_code(ELOOP, std::generic_category()), "Too many levels of symbolic links (os error 40)"},
        {from_filesystem, "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) EXPECT_EQ(system_error_text(c.error), c.text) << c.error.value();
}

}  // namespace
}  // namespace fennic::sys
