// The startup log's guards that only a POSIX temporary directory needs: a
// relative TMPDIR, links, FIFOs and other users' files planted at the log's
// name, and the new file's permissions.
#include "app/startup_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/linux/child_run.h"
#include "support/temp_dir.h"

namespace fennic::app {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

TEST(StartupLog, RelativeTmpdirFallsBackToTmp) {
    ScopedEnv env("TMPDIR", "relative/dir");
    EXPECT_EQ(startup_log_path(), std::filesystem::path("/tmp/fennic-moxtel-startup.log"));
}

TEST(StartupLog, NeverWritesThroughALinkPlantedAtTheLogPath) {
    // The temporary directory is shared: another user could plant a link
    // there to make the program append to a file of their choosing.
    TempDir tmp;
    ScopedEnv env("TMPDIR", tmp.path().c_str());
    test::write_file(tmp / "victim", "keep");
    std::filesystem::create_symlink(tmp / "victim", startup_log_path());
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
        std::function<std::function<void()>(const std::filesystem::path&)> plant;
    };
    const Case cases[] = {
        {"FIFO nobody reads",
         [](const std::filesystem::path& log) -> std::function<void()> {
             EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
             return [] {};
         }},
        {"FIFO with a reader",
         [](const std::filesystem::path& log) -> std::function<void()> {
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
         [](const std::filesystem::path& log) -> std::function<void()> {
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
    const auto perms = std::filesystem::status(startup_log_path()).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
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

}  // namespace
}  // namespace fennic::app
