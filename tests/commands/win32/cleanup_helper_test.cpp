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
#include "commands/purge.h"
#include "commands/storage_support.h"
#include "support/fake_app.h"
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

// Splits a command line with the system's own CommandLineToArgvW. If that fails it returns null,
// the loop is skipped and the result is empty. The array and its strings are one allocation, so
// the texts are copied out before the single LocalFree.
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

    // Each path holds characters that are easily lost in quoting: an apostrophe, blanks with a
    // trailing backslash, and a letter beyond ASCII beside double quotes. A backslash just before
    // a closing quote would escape that quote if it were not doubled.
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
    // This compares with the program's own quoting function, so it shows that the helper uses that
    // function but not that the quoting is right. The split by Windows below covers that.
    EXPECT_EQ(recorded, sys::windows_command_line("powershell.exe", args));
    std::vector<std::string> expected = {"powershell.exe"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(split_like_the_c_runtime(recorded), expected);
}

TEST(Win32CleanupHelper, NoPowerShellOnThePathIsASystemError) {
    TempDir tmp;
    // The temporary folder is empty, so the search for powershell.exe along PATH finds nothing.
    test::ScopedEnv env("PATH", sys::win32::to_utf8(tmp.path().native()).c_str());
    auto helper = start_cleanup_helper({tmp.path() / "target"}, sys::ProcessId{1234});
    ASSERT_FALSE(helper.ok());
    EXPECT_EQ(helper.error(), sys::win32::system_error_text(ERROR_FILE_NOT_FOUND));
    // Checks the number in the message by itself, without relying on system_error_text, which
    // produced the expected text above.
    EXPECT_NE(helper.error().find(" (os error 2)"), std::string::npos) << helper.error();
}

// A file held open without delete sharing keeps its folder from being
// removed in process, so that folder is left for the helper.
class HeldFile {
public:
    // CreateFileW makes no folders, so the parent is created first. A failed open doesn't throw;
    // the caller has to ask held() before relying on the lock.
    explicit HeldFile(const fs::path& path) {
        fs::create_directories(path.parent_path());
        handle_ = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    ~HeldFile() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The whole command with powershell.exe out of reach: the page is told why
// the helper did not start, after the folders that resisted, and the
// program keeps running.
TEST(Win32CleanupHelper, PurgeWithoutPowerShellReportsTheHelperFailureAfterTheRemovalFailures) {
    TempDir tmp;
    testing::IsolatedHome home(tmp.path());
    const fs::path env_local = tmp.path() / "env-local";
    test::ScopedEnv env;
    env.set("LOCALAPPDATA", sys::win32::to_utf8(env_local.native()));
    fs::create_directories(tmp.path() / "empty-path");
    env.set("PATH", sys::win32::to_utf8((tmp.path() / "empty-path").native()));

    const fs::path quenmar = env_local / "Quenmar-Dalo";
    const fs::path pellor = env_local / "Pellor-Vant-Ressik";
    const HeldFile held_first(quenmar / "cache" / "in-use.bin");
    const HeldFile held_second(pellor / "state" / "local-storage-state.json");
    ASSERT_TRUE(held_first.held() && held_second.held());
    testing::write_bytes(env_local / "Pellor Vant Ressik" / "old.json", "{}");
    testing::write_bytes(home.data / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json", "{}");
    test::FakeApp app;
    app.local_data = tmp.path() / "app-local";
    app.data = tmp.path() / "app-data";
    testing::write_bytes(*app.data / "settings.json", "{}");

    const CommandResult result = purge_local_data_and_quit(app, testing::kPurgeNames);

    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error.has_value());
    const std::string helper_failure =
        "Failed to start deferred cleanup helper: " + sys::win32::system_error_text(ERROR_FILE_NOT_FOUND);
    const std::string first = "Failed to remove directory: " + sys::win32::to_utf8(quenmar.native()) + " (";
    const std::string second = " | Failed to remove directory: " + sys::win32::to_utf8(pellor.native()) + " (";
    EXPECT_EQ(result.error->rfind(first, 0), 0u) << *result.error;
    const auto second_at = result.error->find(second);
    ASSERT_NE(second_at, std::string::npos) << *result.error;
    EXPECT_TRUE(result.error->ends_with(") | " + helper_failure)) << *result.error;
    EXPECT_EQ(result.error->find(" | ", second_at + 3), result.error->size() - helper_failure.size() - 3)
        << "exactly three messages: " << *result.error;
    EXPECT_TRUE(app.exit_requests.empty()) << "the program keeps running";

    // What could go in process went; the folders that resisted are still
    // there for a later try.
    EXPECT_FALSE(fs::exists(env_local / "Pellor Vant Ressik"));
    EXPECT_FALSE(fs::exists(home.data / "Pellor-Vant-Ressik"));
    EXPECT_FALSE(fs::exists(*app.data));
    EXPECT_TRUE(fs::exists(quenmar / "cache" / "in-use.bin"));
    EXPECT_TRUE(fs::exists(pellor / "state" / "local-storage-state.json"));
}

TEST(Win32CleanupHelper, PurgeWithoutPowerShellAndNothingLeftExitsWithoutTheHelper) {
    TempDir tmp;
    testing::IsolatedHome home(tmp.path());
    test::ScopedEnv env;
    env.set("LOCALAPPDATA", sys::win32::to_utf8((tmp.path() / "env-local").native()));
    fs::create_directories(tmp.path() / "empty-path");
    env.set("PATH", sys::win32::to_utf8((tmp.path() / "empty-path").native()));
    testing::write_bytes(tmp.path() / "env-local" / "Quenmar-Dalo" / "x.bin", "x");
    test::FakeApp app;
    app.data = tmp.path() / "app-data";
    testing::write_bytes(*app.data / "settings.json", "{}");

    const CommandResult result = purge_local_data_and_quit(app, testing::kPurgeNames);

    EXPECT_EQ(to_json(result).dump(), R"({"success":true,"error":null})");
    EXPECT_EQ(app.exit_requests, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(tmp.path() / "env-local" / "Quenmar-Dalo"));
    EXPECT_FALSE(fs::exists(*app.data));
}

}  // namespace
}  // namespace fennic::commands
