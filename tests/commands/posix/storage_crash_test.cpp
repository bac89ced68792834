// A writer killed at any moment must leave the store as it was before the
// interrupted write or as the write wanted it, never torn or empty.
#include <set>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "commands/local_state.h"
#include "commands/storage_commands.h"
#include "commands/storage_support.h"
#include "support/linux/reaping.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using testing::kStorageFolder;

// The map of generation n: large enough that a write takes a while, and
// every value carries n, so that a mix of two generations is caught.
LocalState generation(long n) {
    LocalState state;
    state["generation"] = std::to_string(n);
    const std::string padding(40, 'p');
    for (int k = 0; k < 2000; ++k) state["key-" + std::to_string(k)] = std::to_string(n) + "-" + padding;
    return state;
}

TEST(StorageCrashSafety, AWriterKilledAtRandomMomentsNeverLeavesAnythingButACompleteMap) {
    testing::TempDir tmp;
    testing::IsolatedHome home(tmp.path());
    ASSERT_TRUE(write_local_state(kStorageFolder, generation(0)));
    const fs::path file = *local_state_path(kStorageFolder);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_us(0, 60'000);

    constexpr int kKills = 30;
    long last_seen = 0;
    int interrupted_writes = 0;
    for (int round = 0; round < kKills; ++round) {
        const long first = last_seen + 1;
        // Killed by its id if the test leaves early.
        test::ReapGuard writer(::fork());
        ASSERT_GE(writer.pid(), 0);
        if (writer.pid() == 0) {
            for (long n = first;; ++n) (void)write_local_state(kStorageFolder, generation(n));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        writer.finish(SIGKILL);

        const auto state = read_local_state(kStorageFolder);
        ASSERT_TRUE(state) << "after kill " << round << ": " << state.error();
        const auto found = state->find("generation");
        ASSERT_NE(found, state->end()) << "after kill " << round;
        const long n = std::stol(found->second);
        EXPECT_EQ(*state, generation(n)) << "after kill " << round << ": a torn map";
        EXPECT_GE(n, last_seen) << "after kill " << round << ": an older map came back";
        last_seen = n;

        // A kill between creating the temporary file and renaming it leaves
        // that file behind; the store itself is untouched by it.
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path() != file && entry.path().extension() != ".lock") {
                ++interrupted_writes;
                fs::remove(entry.path());
            }
        }
    }
    RecordProperty("generations_written", static_cast<int>(last_seen));
    RecordProperty("kills_inside_a_write", interrupted_writes);
    std::cout << "  " << last_seen << " generations written, " << interrupted_writes << " of " << kKills
              << " kills landed inside a write\n";
}

// A write that the system cuts short (here a file-size limit, as a full disk
// would) fails with the system's message and leaves the old store byte for
// byte. The limit binds root too, so the write runs in a forked copy that
// reports its result through a pipe.
TEST(StorageCrashSafety, AWriteCutShortMidwayKeepsTheOldStore) {
    testing::TempDir tmp;
    testing::IsolatedHome home(tmp.path());
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "theme", "dark").success);
    const fs::path file = *local_state_path(kStorageFolder);
    const std::string before = testing::read_bytes(file);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    test::ReapGuard writer(::fork());
    ASSERT_GE(writer.pid(), 0);
    if (writer.pid() == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        std::string error = "<setrlimit failed>";
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            error = write_app_storage_item(kStorageFolder, "note", std::string(64 * 1024, 'n'))
                        .error.value_or("<no error>");
        }
        (void)!::write(fds[1], error.data(), error.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string error;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        error.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    const int status = writer.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

    EXPECT_EQ(error, "Failed to write local state file: File too large (os error 27)");
    EXPECT_EQ(testing::read_bytes(file), before);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"local-storage-state.json", "local-storage-state.json.lock"}))
        << "the partial temporary file was removed";
    EXPECT_EQ(read_app_storage(kStorageFolder).entries, (LocalState{{"theme", "dark"}}));
}

}  // namespace
}  // namespace fennic::commands

namespace fennic::commands {
namespace {

TEST(StorageBetweenProcesses, TwoProcessesWritingAtOnceLoseNoKey) {
    testing::TempDir tmp;
    testing::IsolatedHome home(tmp.path());
    constexpr int kWrites = 150;
    // Two real processes of the same code, each writing its own keys as fast
    // as it can; every read-change-write of one must see the other's last.
    test::ReapGuard writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w].own(::fork());
        ASSERT_GE(writers[w].pid(), 0);
        if (writers[w].pid() == 0) {
            int failures = 0;
            for (int i = 0; i < kWrites; ++i)
                failures +=
                    !write_app_storage_item(kStorageFolder, "writer" + std::to_string(w) + "-" + std::to_string(i), "v")
                         .success;
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (auto& writer : writers) {
        const int status = writer.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write reported failure";
    }
    const auto stored = read_app_storage(kStorageFolder);
    ASSERT_TRUE(stored.success);
    EXPECT_EQ(stored.entries->size(), 2u * kWrites) << "keys were lost between the processes";
}

}  // namespace
}  // namespace fennic::commands
