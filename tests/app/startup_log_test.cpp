// The startup log in the system's temporary directory: created by the first
// append, appended to by every later one and by several writers at once,
// never truncated, and silent when the directory or the name cannot be
// used. The promises of app/startup_log.h are written once; the cases that
// hold on one platform only sit in the marked blocks at the end.
#include "app/startup_log.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app_names.h"
#include "support/temp_dir.h"
#include "sys/append_file.h"

#if defined(_WIN32)
#include <windows.h>

#include <chrono>

#include "support/win32/child_support.h"
#include "sys/process.h"
#include "sys/win32/wide_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/linux/child_run.h"
#endif

namespace fennic::app {
namespace {
namespace fs = std::filesystem;

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

TEST(StartupLog, FirstAppendCreatesTheFileAndLaterAppendsGoBelow) {
    TempDir tmp;
    ScopedEnv env(test::temp_dir_variable(), tmp.path().string().c_str());
    EXPECT_EQ(startup_log_path(), tmp.path() / "fennic-moxtel-startup.log");

    append_startup_log("================ app boot ================");
    EXPECT_EQ(read_file(startup_log_path()), "================ app boot ================\n");

    append_startup_log("");
    append_startup_log("path=/home/用户/数据");
    EXPECT_EQ(read_file(startup_log_path()),
              "================ app boot ================\n\npath=/home/\xe7\x94\xa8\xe6\x88\xb7/"
              "\xe6\x95\xb0\xe6\x8d\xae\n");
}

TEST(StartupLog, UnusableTemporaryDirectoryCostsOnlyTheLine) {
    TempDir tmp;
    const auto missing = tmp.path() / "does-not-exist";
    ScopedEnv env(test::temp_dir_variable(), missing.string().c_str());
    append_startup_log("lost");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(startup_log_path(), missing / "fennic-moxtel-startup.log");
}

// Something at the log's name that is no file (a folder here, as with a
// locked file or an unwritable folder) costs only the line.
TEST(StartupLog, AFolderAtTheLogsNameDropsTheLineSilently) {
    TempDir dir;
    fs::create_directory(dir / app_names().startup_log);
    ScopedEnv env(test::temp_dir_variable(), dir.path().string().c_str());
    append_startup_log("dropped");
    EXPECT_TRUE(fs::is_directory(dir / app_names().startup_log));
    EXPECT_TRUE(fs::is_empty(dir / app_names().startup_log));
}

// Two writers with the file open at once (a second launch writing its boot
// line while the running instance logs): each write lands at the end as it
// is then, below the other writer's, whatever the file held when its handle
// was opened; nothing written before is overwritten.
TEST(StartupLog, WritersOpenAtOnceEachAppendAtTheCurrentEnd) {
    TempDir tmp;
    ScopedEnv env(test::temp_dir_variable(), tmp.path().string().c_str());
    test::write_file(startup_log_path(), "earlier run\n");
    auto first = sys::AppendFile::open(startup_log_path());
    auto second = sys::AppendFile::open(startup_log_path());
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(second->append("second: boot\n"));
    ASSERT_TRUE(first->append("first: focusing\n"));
    append_startup_log("third: one whole line");
    ASSERT_TRUE(second->append("second: done\n"));
    EXPECT_EQ(read_file(startup_log_path()),
              "earlier run\nsecond: boot\nfirst: focusing\nthird: one whole line\nsecond: done\n");
}

#if defined(_WIN32)
// Windows only: the folder the system's temporary-directory query gives
// (TMP, else TEMP, else USERPROFILE), and two real runs of fennic.exe that
// each append their lines below the earlier run's, which stay as they were.

using namespace std::chrono_literals;

std::string text_of(const fs::path& path) { return sys::win32::to_utf8(path.native()); }

TEST(StartupLog, LivesInTheFirstOfTmpTempAndUserProfile) {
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

TEST(StartupLog, EachRunOfTheProgramAppendsBelowTheEarlierOnes) {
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

#else
// POSIX only: the guards a shared temporary directory needs (a relative
// TMPDIR, links, FIFOs and other users' files planted at the log's name, the
// new file's permissions), and writers racing from several threads.

TEST(StartupLog, RelativeTmpdirFallsBackToTmp) {
    ScopedEnv env("TMPDIR", "relative/dir");
    EXPECT_EQ(startup_log_path(), fs::path("/tmp/fennic-moxtel-startup.log"));
}

TEST(StartupLog, NeverWritesThroughALinkPlantedAtTheLogPath) {
    // The temporary directory is shared: another user could plant a link
    // there to make the program append to a file of their choosing.
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path().c_str());
    test::write_file(tmp / "victim", "keep");
    fs::create_symlink(tmp / "victim", startup_log_path());
    append_startup_log("line");
    EXPECT_EQ(read_file(tmp / "victim"), "keep");
}

TEST(StartupLog, DropsTheLineWhenSomethingOtherThanOwnRegularFileIsPlantedAtTheLogPath) {
    // A FIFO without a reader would hold a blocking open for ever, so the
    // body runs in a copy of the test binary that a watchdog ends.
    if (!test::in_child_run()) {
        const auto outcome = test::run_current_test_in_child({}, 20);
        ASSERT_TRUE(outcome.passed()) << outcome.output;
        return;
    }
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* name;
        // Plants something at the log path; returns a check that nothing of
        // ours arrived there.
        std::function<std::function<void()>(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"FIFO nobody reads",
         [](const fs::path& log) -> std::function<void()> {
             EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
             return [] {};
         }},
        {"FIFO with a reader",
         [](const fs::path& log) -> std::function<void()> {
             EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
             const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             EXPECT_GE(reader, 0);
             return [reader] {
                 char buffer[64];
                 EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "a line reached the FIFO's reader";
                 ::close(reader);
             };
         }},
        {"another user's file",
         [](const fs::path& log) -> std::function<void()> {
             test::write_file(log, "theirs\n");
             if (::chown(log.c_str(), kNobody, kNobody) != 0) {
                 ADD_FAILURE() << "this case needs to hand a file to another user (run as root)";
             }
             return [log] { EXPECT_EQ(read_file(log), "theirs\n"); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        ScopedEnv env("TMPDIR", tmp.path().c_str());
        const auto nothing_arrived = c.plant(startup_log_path());
        append_startup_log("================ app boot ================");
        nothing_arrived();
    }
}

TEST(StartupLog, NewFileIsPrivateToTheUser) {
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path().c_str());
    append_startup_log("x");
    const auto perms = fs::status(startup_log_path()).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// Writers that append at once (a second launch's boot line while the
// running instance logs) keep every line whole and lose none, and what was
// in the file before stays at its start. This race runs on Linux only:
// under Wine 8, appends racing through separate append-only handles were
// seen to overwrite each other (lost lines under load), so there it would
// test Wine rather than this program.
TEST(StartupLog, ConcurrentWritersAppendWholeLinesBelowTheOldContent) {
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path().c_str());
    test::write_file(startup_log_path(), "earlier run\n");
    constexpr int kWriters = 4, kLines = 150;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < kLines; ++i) {
                append_startup_log("writer " + std::to_string(w) + " line " + std::to_string(i) +
                                   " with some length to widen the window for interleaving");
            }
        });
    }
    for (auto& writer : writers) writer.join();

    const std::string text = read_file(startup_log_path());
    ASSERT_EQ(text.rfind("earlier run\n", 0), 0u);
    std::istringstream lines(text.substr(12));
    std::multiset<std::string> seen;
    for (std::string line; std::getline(lines, line);) seen.insert(line);
    std::multiset<std::string> expected;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert("writer " + std::to_string(w) + " line " + std::to_string(i) +
                            " with some length to widen the window for interleaving");
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(text.back(), '\n');
}
#endif

}  // namespace
}  // namespace fennic::app
