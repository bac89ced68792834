// The deferred cleanup helper as it really runs: a detached /bin/sh that
// waits for a process id, then deletes targets whose names would break any
// careless quoting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commands/cleanup_helper.h"
#include "commands/storage_support.h"
#include "sys/process.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Waits for a child of this test and returns its wait status.
int wait_for(sys::Child& child) {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(child.id), &status, 0) < 0 && errno == EINTR) {
    }
    child.reaped = true;
    return status;
}

// The id of a process that has already ended and been collected.
std::int64_t ended_process_id() {
    sys::SpawnOptions options;
    options.program = "/bin/true";
    auto child = sys::spawn(options);
    if (!child) return -1;
    wait_for(*child);
    return child->id;
}

// Ends a still-running helper if a test failed before collecting it.
struct HelperGuard {
    sys::Child child;
    ~HelperGuard() {
        if (child.id > 0 && !child.reaped) sys::kill_and_wait(child, false);
    }
};

const char* const kAwkwardNames[] = {
    "with space",
    "O'Neil",
    "O\xE2\x80\x99Neil \xE2\x80\x98quoted\xE2\x80\x99 \xE2\x80\x9Alow\xE2\x80\x9B",
    "$(echo x)",
    "`echo x`",
    "${HOME}",
    "a;b && c | d",
    "line\nbreak",
    "\"double\" \\slash",
    "*",
    "-rf",
    "\xFF not utf-8",
};

TEST(CleanupHelper, DeletesTargetsWithAwkwardNamesAndNothingElse) {
    TempDir tmp;
    const fs::path root = tmp.path() / "targets";
    // "x" is what the command substitutions would produce and "*" what a
    // glob would reach: a broken quoting deletes the sentinel.
    write_bytes(root / "x" / "sentinel.txt", "keep");
    write_bytes(tmp.path() / "outside" / "precious.txt", "keep");
    std::vector<fs::path> targets;
    for (const char* name : kAwkwardNames) {
        const fs::path target = root / name;
        write_bytes(target / "deep" / "file.txt", name);
        fs::create_directory_symlink(tmp.path() / "outside", target / "link-out");
        targets.push_back(target);
    }
    write_bytes(root / "plain file", "f");
    targets.push_back(root / "plain file");
    fs::create_symlink(tmp.path() / "nowhere", root / "dangling link");
    targets.push_back(root / "dangling link");
    targets.push_back(root / "never existed");

    auto started = start_cleanup_helper(targets, ended_process_id());
    ASSERT_TRUE(started) << started.error();
    HelperGuard helper{*started};
    const int status = wait_for(helper.child);
    EXPECT_TRUE(WIFEXITED(status)) << status;

    for (const fs::path& target : targets) EXPECT_FALSE(present(target)) << target;
    EXPECT_EQ(read_bytes(root / "x" / "sentinel.txt"), "keep");
    EXPECT_EQ(read_bytes(tmp.path() / "outside" / "precious.txt"), "keep");
}

// The helper runs in a session of its own, so it is no member of this
// process's group and outlives a terminal hang-up.
TEST(CleanupHelper, RunsInItsOwnSession) {
    TempDir tmp;
    write_bytes(tmp.path() / "t" / "f", "x");
    auto started = start_cleanup_helper({tmp.path() / "t"}, ended_process_id());
    ASSERT_TRUE(started) << started.error();
    HelperGuard helper{*started};
    // The session id is readable until the helper has been collected.
    const auto helper_pid = static_cast<pid_t>(helper.child.id);
    const pid_t session = ::getsid(helper_pid);
    wait_for(helper.child);
    EXPECT_EQ(session, helper_pid);
    EXPECT_NE(session, ::getsid(0));
    EXPECT_FALSE(present(tmp.path() / "t"));
}

// The helper waits while any process of its list runs, wherever it stands
// among ones that have already ended.
TEST(CleanupHelper, WaitsForEveryProcessToEndBeforeDeleting) {
    struct Case {
        const char* name;
        std::vector<bool> running;  // per list entry: a running process or an ended one
    };
    const Case cases[] = {
        {"the only process", {true}},
        {"after an ended one", {false, true}},
        {"before an ended one", {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path target = tmp.path() / "in use";
        write_bytes(target / "f", "x");

        sys::SpawnOptions blocker_options;
        blocker_options.program = "/bin/sleep";
        blocker_options.args = {"300"};
        auto blocker = sys::spawn(blocker_options);
        ASSERT_TRUE(blocker) << blocker.error();
        HelperGuard blocker_guard{*blocker};
        std::vector<std::int64_t> pids;
        for (const bool running : c.running) pids.push_back(running ? blocker->id : ended_process_id());

        auto started = start_cleanup_helper({target}, pids);
        ASSERT_TRUE(started) << started.error();
        HelperGuard helper{*started};

        // While the process lives the helper keeps waiting (for up to a minute).
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto still_running = sys::try_wait(helper.child);
        ASSERT_TRUE(still_running) << still_running.error();
        EXPECT_FALSE(still_running->has_value()) << "the helper ended while the process was alive";
        EXPECT_TRUE(present(target / "f"));

        sys::kill_and_wait(blocker_guard.child, false);
        wait_for(helper.child);
        EXPECT_FALSE(present(target));
    }
}

}  // namespace
}  // namespace fennic::commands
