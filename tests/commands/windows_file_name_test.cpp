// Names that Windows would turn into another file, judged as text, and the
// auto_save_file command refusing them where the system follows those rules.
#include "common/windows_file_name.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "commands/save_commands.h"
#include "support/temp_dir.h"
#include "sys/system_traits.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;

struct NameCase {
    const char* name;
    const char* fault;  // a piece of the expected reason, or null: the name is fine
};

const NameCase kNames[] = {
    {"report.txt", nullptr},
    {"photo 2024.png", nullptr},
    {".hidden", nullptr},
    {"console.log", nullptr},       // starts with CON, but is not CON
    {"nullable", nullptr},
    {"com10.txt", nullptr},         // only one digit makes a port
    {"lpt.txt", nullptr},
    {"auxiliary.dat", nullptr},
    {"a.con", nullptr},             // the device is the part before the first dot
    {"x.nul.txt", nullptr},
    {"NUL", "'NUL' is a device name"},
    {"nul.txt", "'nul' is a device name"},
    {"Con.tar.gz", "'Con' is a device name"},
    {"prn.pdf", "'prn' is a device name"},
    {"AUX", "'AUX' is a device name"},
    {"COM1.tar.gz", "'COM1' is a device name"},
    {"com9", "'com9' is a device name"},
    {"COM0.txt", "'COM0' is a device name"},
    {"lpt1.txt", "'lpt1' is a device name"},
    {"LPT9", "'LPT9' is a device name"},
    {"com\xC2\xB9.txt", "is a device name"},
    {"nul .txt", "'nul' is a device name"},
    {"conout$.txt", "'conout$' is a device name"},
    {"notes.txt:secret", "hidden data stream"},
    {":x", "hidden data stream"},
    {"a:b:$DATA", "hidden data stream"},
    {"report.", "trailing dot or blank"},
    {"report ", "trailing dot or blank"},
    {"report. .", "trailing dot or blank"},
    {"nul.", "trailing dot or blank"},
};

TEST(WindowsFileName, NamesWindowsWouldTurnIntoOthersAreFound) {
    for (const auto& c : kNames) {
        const auto fault = windows_name_fault(c.name);
        if (c.fault == nullptr) {
            EXPECT_FALSE(fault.has_value()) << c.name << ": " << fault.value_or("");
        } else {
            ASSERT_TRUE(fault.has_value()) << c.name;
            EXPECT_NE(fault->find(c.fault), std::string::npos) << c.name << ": " << *fault;
        }
    }
}

// "aGVsbG8=" is "hello".
TEST(WindowsFileName, AutoSaveRefusesThemWhereWindowsRulesApply) {
    const bool windows = sys::windows_file_name_rules();
    struct Case {
        std::string filename;
        std::string written;  // the file that holds the bytes when the name is allowed
    };
    const Case cases[] = {
        {"nul.txt", "nul.txt"},
        {"sub/COM1.tar.gz", "sub/COM1.tar.gz"},
        {"aux/inner.txt", "aux/inner.txt"},
        {"report.", "report."},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto result = auto_save_file("aGVsbG8=", dir.path().string(), c.filename);
        if (windows) {
            EXPECT_FALSE(result.success) << c.filename;
            ASSERT_TRUE(result.error.has_value()) << c.filename;
            EXPECT_EQ(result.error->rfind("Invalid file name: " + c.filename + " (", 0), 0u) << *result.error;
            EXPECT_TRUE(fs::is_empty(dir.path())) << c.filename;
        } else {
            EXPECT_TRUE(result.success) << c.filename << ": " << result.error.value_or("");
            EXPECT_EQ(test::read_file(dir.path() / c.written), "hello") << c.filename;
        }
    }
    // A name the rules allow is written on every system.
    test::TempDir dir;
    const auto result = auto_save_file("aGVsbG8=", dir.path().string(), "console.log");
    EXPECT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(test::read_file(dir.path() / "console.log"), "hello");
}

}  // namespace
}  // namespace fennic::commands
