// The startup log of the Windows program: the folder the system's
// temporary-directory query gives (TMP, else TEMP, else USERPROFILE), and
// two real runs of fennic.exe that each append their lines below the
// earlier run's, which stay as they were.
#include "app/startup_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/win32/child_support.h"
#include "sys/process.h"
#include "sys/win32/wide_text.h"

namespace fennic::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;

std::string text_of(const fs::path& path) { return sys::win32::to_utf8(path.native()); }

TEST(Win32StartupLog, LivesInTheFirstOfTmpTempAndUserProfile) {
    struct Case {
        const char* name;
        bool tmp, temp;  // whether TMP and TEMP are set; USERPROFILE always is
        const char* expected;
    };
    const Case cases[] = {
        {"TMP first", true, true, "tmp"},
        {"TEMP without TMP", false, true, "temp"},
        {"USERPROFILE without either", false, false, "profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* name : {"tmp", "temp", "profile"}) fs::create_directory(dir / name);
        ScopedEnv env;
        if (c.tmp) env.set("TMP", text_of(dir / "tmp")); else env.unset("TMP");
        if (c.temp) env.set("TEMP", text_of(dir / "temp")); else env.unset("TEMP");
        env.set("USERPROFILE", text_of(dir / "profile"));

        const fs::path log = startup_log_path();
        EXPECT_EQ(log.native(), (dir / c.expected).native() + L"\\fennic-moxtel-startup.log");
        append_startup_log("================ app boot ================");
        EXPECT_EQ(read_file(dir / c.expected / "fennic-moxtel-startup.log"),
                  "================ app boot ================\n");
        for (const char* name : {"tmp", "temp", "profile"}) {
            if (std::string(name) != c.expected) EXPECT_TRUE(fs::is_empty(dir / name)) << name;
        }
    }
}

// Something at the log's name that is no file (a folder here, as with a
// locked file or an unwritable folder) costs only the line.
TEST(Win32StartupLog, AFolderAtTheLogsNameDropsTheLineSilently) {
    TempDir dir;
    fs::create_directory(dir / kStartupLogName);
    ScopedEnv tmp("TMP", text_of(dir.path()).c_str());
    append_startup_log("dropped");
    EXPECT_TRUE(fs::is_directory(dir / kStartupLogName));
    EXPECT_TRUE(fs::is_empty(dir / kStartupLogName));
}

// Runs the staged program with TMP and TEMP set to `temp` until it ends.
void run_once(const fs::path& exe, const fs::path& temp) {
    sys::SpawnOptions options;
    options.program = exe;
    options.working_dir = exe.parent_path();
    options.environment = sys::current_environment();
    sys::set_variable(*options.environment, "TMP", text_of(temp));
    sys::set_variable(*options.environment, "TEMP", text_of(temp));
    options.kill_with_parent = true;
    auto child = sys::spawn(options);
    ASSERT_TRUE(child.ok()) << child.error();
    test::ChildGuard guard{*child};
    // A hang guard: without a runtime the start ends at the first search.
    ASSERT_TRUE(test::wait_for_exit(*child, 120s).has_value()) << "fennic.exe did not end";
}

TEST(Win32StartupLog, EachRunOfTheProgramAppendsBelowTheEarlierOnes) {
    TempDir dir;
    const fs::path bundle = dir / "bundle";
    const fs::path temp = dir / "temp";
    fs::create_directories(bundle);
    fs::create_directories(temp);
    const fs::path exe = bundle / "fennic.exe";
    fs::copy_file(test::host_path(FENNIC_WINDOWS_EXECUTABLE), exe);
    fs::copy_file(test::host_path(FENNIC_WINDOWS_EXECUTABLE).parent_path() / "WebView2Loader.dll",
                  bundle / "WebView2Loader.dll");
    const fs::path log = temp / "fennic-moxtel-startup.log";
    test::write_file(log, "left by another version\n");

    // No node.exe beside the program: the start ends at discovery, after
    // the boot and resource lines.
    const std::string run_lines = "================ app boot ================\n"
                                  "setup: resource_dir=" + text_of(bundle) + "\n"
                                  "setup error at start_server: Unable to find Node runtime required by Kestrin "
                                  "package (runtime/node/node.exe). Candidates: ";
    run_once(exe, temp);
    const std::string first = read_file(log);
    ASSERT_EQ(first.rfind("left by another version\n" + run_lines, 0), 0u) << first;
    EXPECT_NE(first.find(text_of(bundle / "runtime" / "node" / "node.exe") + " (exists=false)"), std::string::npos)
        << first;
    EXPECT_EQ(first.back(), '\n');

    run_once(exe, temp);
    const std::string both = read_file(log);
    ASSERT_EQ(both.rfind(first, 0), 0u) << "the second run changed what the first wrote:\n" << both;
    EXPECT_EQ(both.substr(first.size()), first.substr(std::string("left by another version\n").size()));
}

}  // namespace
}  // namespace fennic::app
