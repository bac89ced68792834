// Starting the program anew on Windows, with a test program that restarts
// itself after changing its environment and current folder: the new process
// gets the arguments, environment and folder the first one started with.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.h"
#include "support/win32/child_support.h"
#include "sys/process.h"
#include "sys/win32/wide_text.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fennic::test::TempDir;

TEST(Win32RestartProcess, TheNewProcessGetsWhatTheFirstStartedWith) {
    TempDir tmp;
    const fs::path start_folder = tmp.path() / "start here";
    fs::create_directories(start_folder);
    const std::string records = fennic::sys::win32::to_utf8(tmp.path().native());

    fennic::sys::SpawnOptions options;
    options.program = fennic::test::host_path(FENNIC_RESTART_HELPER);
    options.args = {records, "with blank", "quote\"d\\", ""};
    options.working_dir = start_folder;
    auto env = fennic::sys::current_environment();
    fennic::sys::set_variable(env, "FENNIC_RESTART_MARK", "original");
    options.environment = env;
    auto first = fennic::sys::spawn(options);
    ASSERT_TRUE(first.ok()) << first.error();
    fennic::test::ChildGuard guard{*first};
    const auto status = fennic::test::wait_for_exit(*first, 60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(fennic::sys::describe_exit_status(*status), "exit code: 0");

    ASSERT_TRUE(fennic::test::wait_until([&] { return fs::exists(tmp.path() / "second.json"); }, 60s));
    const auto before = nlohmann::json::parse(fennic::test::read_text(tmp.path() / "first.json"));
    const auto after = nlohmann::json::parse(fennic::test::read_text(tmp.path() / "second.json"));
    // The restarted process is no child of this one; it is ended here if it
    // is still there.
    fennic::test::OpenedProcess second(after["pid"].get<DWORD>());

    EXPECT_EQ(before["args"], nlohmann::json(options.args));
    EXPECT_EQ(after["args"], before["args"]);
    EXPECT_EQ(before["cwd"], fennic::sys::win32::to_utf8(start_folder.native()));
    EXPECT_EQ(after["cwd"], before["cwd"]);
    EXPECT_EQ(after["mark"], "original");
    EXPECT_NE(after["pid"], before["pid"]);
}

}  // namespace
