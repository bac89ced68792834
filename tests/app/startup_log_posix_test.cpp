// The startup log's guards that only a POSIX temporary directory needs: a
// relative TMPDIR, links, FIFOs and other users' files planted at the log's
// name, and the new file's permissions.
#include "app/startup_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "support/child_run.h"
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

}  // namespace
}  // namespace fennic::app
