// The deferred cleanup helper as Windows starts it: the command line that
// PowerShell receives, recorded by a stand-in program found where
// powershell.exe is looked for, and the error when there is none.
#include "commands/cleanup_helper.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/cleanup_script.h"
#include "support/temp_dir.h"
#include "support/win32/child_support.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"
#include "sys/windows_command_line.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

std::vector<std::string> split_like_the_c_runtime(const std::string& line) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(sys::win32::to_wide(line).c_str(), &count);
    std::vector<std::string> args;
    for (int i = 0; wide != nullptr && i < count; ++i) args.push_back(sys::win32::to_utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

TEST(Win32CleanupHelper, PowerShellGetsTheSevenArgumentsWithTheScriptAsOne) {
    TempDir tmp;
    const fs::path bin = tmp.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(test::host_path(FENNIC_COMMAND_LINE_RECORDER), bin / "powershell.exe");
    test::ScopedEnv env;
    env.set("PATH", sys::win32::to_utf8(bin.native()));
    env.set("FENNIC_RECORDED_COMMAND_LINE", sys::win32::to_utf8((tmp.path() / "line.txt").native()));

    const std::vector<fs::path> targets = {fs::path(L"C:\\Users\\O'Neil\\AppData\\Local\\Quenmar-Dalo"),
                                           fs::path(L"C:\\Users\\A B\\Pellor Vant Ressik\\"),
                                           fs::path(L"C:\\caf\u00e9 \"x\"\\state")};
    auto helper = start_cleanup_helper(targets, std::vector<sys::ProcessId>{4321, 99});
    ASSERT_TRUE(helper.ok()) << helper.error();
    test::ChildGuard guard{*helper};
    const auto status = test::wait_for_exit(*helper, 60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(sys::describe_exit_status(*status), "exit code: 0");

    std::vector<std::string> texts;
    for (const fs::path& target : targets) texts.push_back(sys::win32::to_utf8(target.native()));
    const std::vector<std::string> args = powershell_cleanup_args(powershell_cleanup_script(texts, 4321));
    const std::string recorded = test::read_text(tmp.path() / "line.txt");
    EXPECT_EQ(recorded, sys::windows_command_line("powershell.exe", args));
    std::vector<std::string> expected = {"powershell.exe"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(split_like_the_c_runtime(recorded), expected);
}

TEST(Win32CleanupHelper, NoPowerShellOnThePathIsASystemError) {
    TempDir tmp;
    test::ScopedEnv env("PATH", sys::win32::to_utf8(tmp.path().native()).c_str());
    auto helper = start_cleanup_helper({tmp.path() / "target"}, sys::ProcessId{1234});
    ASSERT_FALSE(helper.ok());
    EXPECT_EQ(helper.error(), sys::win32::system_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(helper.error().find(" (os error 2)"), std::string::npos) << helper.error();
}

}  // namespace
}  // namespace fennic::commands
