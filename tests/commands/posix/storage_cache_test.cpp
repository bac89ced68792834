// The storage commands keep the parsed map between calls. Whatever happens
// to the file between two calls (another process of the program writing it,
// a person rewriting it to the same size with its times put back, a failed
// write of this very process), the next call must answer from the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "commands/local_state.h"
#include "commands/storage_commands.h"
#include "commands/storage_support.h"
#include "support/linux/child_run.h"
#include "support/linux/reaping.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using testing::IsolatedHome;
using testing::kStorageFolder;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

fs::path state_file(const IsolatedHome& home) {
    return home.data / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json";
}

// The exact file the commands must leave for `state`.
std::string stored_text(const LocalState& state) { return *encode_local_state(state); }

// Writes `bytes` over the start of the file in place (same inode, no
// truncation) and puts its access and modification times back, so that
// only the content and the change time differ, and the change time too when
// it falls in the same tick of the file system's clock.
void overwrite_in_place_keeping_times(const fs::path& file, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// A new file renamed over the old one, with the old one's times.
void replace_by_rename_keeping_times(const fs::path& file, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const fs::path temp = file.string() + ".editor";
    write_bytes(temp, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
    fs::rename(temp, file);
}

// Text of `size` bytes: `text` followed by JSON white space.
std::string padded(std::string text, std::size_t size) {
    EXPECT_LE(text.size(), size);
    text.resize(size, ' ');
    return text;
}

// What someone else does to the file between two calls, and what the store
// holds afterwards (or the read error it gives).
struct OutsideChangeCase {
    const char* name;
    std::function<void(const fs::path& file, const std::string& before)> change;
    std::optional<LocalState> entries;
    std::string error = {};
    friend void PrintTo(const OutsideChangeCase& c, std::ostream* os) { *os << c.name; }
};

const LocalState kWritten = {{"colour", "aaaa"}, {"size", "12"}};

const OutsideChangeCase kOutsideChanges[] = {
    {"SameSizeInPlaceWithTimesPutBack",
     [](const fs::path& file, const std::string& before) {
         const std::string after = stored_text({{"colour", "bbbb"}, {"size", "12"}});
         ASSERT_EQ(after.size(), before.size());
         overwrite_in_place_keeping_times(file, after);
     },
     LocalState{{"colour", "bbbb"}, {"size", "12"}}},
    {"SameSizeRenamedOverWithTimesPutBack",
     [](const fs::path& file, const std::string& before) {
         const std::string after = stored_text({{"colour", "cccc"}, {"size", "12"}});
         ASSERT_EQ(after.size(), before.size());
         replace_by_rename_keeping_times(file, after);
     },
     LocalState{{"colour", "cccc"}, {"size", "12"}}},
    {"SameSizeInAnotherLayout",
     [](const fs::path& file, const std::string& before) {
         overwrite_in_place_keeping_times(file, padded(R"({"b":"2","a":"1"})", before.size()));
     },
     LocalState{{"a", "1"}, {"b", "2"}}},
    {"SameSizeOfWhiteSpace",
     [](const fs::path& file, const std::string& before) {
         overwrite_in_place_keeping_times(file, padded("", before.size()));
     },
     LocalState{}},
    {"Deleted", [](const fs::path& file, const std::string&) { fs::remove(file); }, LocalState{}},
    {"SameSizeDamaged",
     [](const fs::path& file, const std::string& before) {
         overwrite_in_place_keeping_times(file, padded("[]", before.size()));
     },
     std::nullopt,
     "Failed to parse local state file: parse error at line 1, column 1: expected an object of string values, "
     "found an array"},
};

class StorageCacheOutsideChange : public ::testing::TestWithParam<OutsideChangeCase> {};

// The commands read and write once (so the kept map is warm and its text is
// the one they wrote), the file is changed behind their back, and every
// command afterwards answers from the changed file.
TEST_P(StorageCacheOutsideChange, TheNextCommandsAnswerFromTheChangedFile) {
    const OutsideChangeCase& c = GetParam();
    TempDir tmp;
    IsolatedHome home(tmp.path());
    const fs::path file = state_file(home);
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "size", "12").success);
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "colour", "aaaa").success);
    ASSERT_EQ(read_app_storage(kStorageFolder).entries, kWritten);
    const std::string before = read_bytes(file);
    ASSERT_EQ(before, stored_text(kWritten));

    c.change(file, before);

    const ReadAppStorageResult read = read_app_storage(kStorageFolder);
    if (!c.entries) {
        EXPECT_FALSE(read.success);
        EXPECT_EQ(read.error, c.error);
        const std::string damaged = read_bytes(file);
        EXPECT_EQ(write_app_storage_item(kStorageFolder, "added", "x").error, c.error);
        EXPECT_EQ(read_bytes(file), damaged) << "a store that cannot be read is not written";
        return;
    }
    ASSERT_TRUE(read.success) << read.error.value_or("");
    EXPECT_EQ(read.entries, c.entries);

    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "added", "x").success);
    LocalState expected = *c.entries;
    expected["added"] = "x";
    EXPECT_EQ(read_bytes(file), stored_text(expected));
    ASSERT_TRUE(remove_app_storage_item(kStorageFolder, "added").success);
    EXPECT_EQ(read_bytes(file), stored_text(*c.entries));
}

INSTANTIATE_TEST_SUITE_P(OutsideChanges, StorageCacheOutsideChange, ::testing::ValuesIn(kOutsideChanges),
                         [](const auto& p) { return std::string(p.param.name); });

// Blocks until one byte arrives on `fd`; false when the other side is gone.
bool receive(int fd) {
    char byte;
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

void send(int fd) {
    const char byte = 1;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// A forked copy of this process (with the same kept map, inherited) and this
// process take turns on the store, each through the storage commands: each
// turn must see the other's last change, never its own stale copy.
TEST(StorageCacheBetweenProcesses, TwoProcessesTakingTurnsEachSeeTheOthersChanges) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "shared", "start").success);
    ASSERT_TRUE(read_app_storage(kStorageFolder).success);

    int to_child[2], to_parent[2];
    ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(to_parent, O_CLOEXEC), 0);
    constexpr int kTurns = 20;
    test::ReapGuard child(::fork());
    ASSERT_GE(child.pid(), 0);
    if (child.pid() == 0) {
        ::close(to_child[1]);
        ::close(to_parent[0]);
        int failures = 0;
        for (int turn = 0; turn < kTurns; ++turn) {
            if (!receive(to_child[0])) ::_exit(2);
            // The parent just set "shared" and removed the child's last key.
            const auto seen = read_app_storage(kStorageFolder);
            const LocalState entries = seen.entries.value_or(LocalState{});
            const auto shared = entries.find("shared");
            failures += shared == entries.end() || shared->second != "parent " + std::to_string(turn) ||
                        entries.count("child " + std::to_string(turn - 1)) != 0;
            failures += !write_app_storage_item(kStorageFolder, "shared", "child " + std::to_string(turn)).success;
            failures += !write_app_storage_item(kStorageFolder, "child " + std::to_string(turn), "x").success;
            send(to_parent[1]);
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);

    LocalState expected;
    for (int turn = 0; turn < kTurns; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        ASSERT_TRUE(write_app_storage_item(kStorageFolder, "shared", "parent " + std::to_string(turn)).success);
        ASSERT_TRUE(remove_app_storage_item(kStorageFolder, "child " + std::to_string(turn - 1)).success);
        send(to_child[1]);
        ASSERT_TRUE(receive(to_parent[0])) << "the child ended early";
        expected = {{"shared", "child " + std::to_string(turn)}, {"child " + std::to_string(turn), "x"}};
        EXPECT_EQ(read_app_storage(kStorageFolder).entries, expected);
    }
    ::close(to_child[1]);
    ::close(to_parent[0]);
    const int status = child.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw a stale store; status " << status;
    EXPECT_EQ(read_bytes(state_file(home)), stored_text(expected));
}

// The kept map belongs to one file: when the data folder changes between
// calls, the next call reads the other file.
TEST(StorageCacheLocation, ADifferentDataFolderIsADifferentStore) {
    TempDir first_root, second_root;
    IsolatedHome first(first_root.path());
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "first", "1").success);
    {
        IsolatedHome second(second_root.path());
        EXPECT_EQ(read_app_storage(kStorageFolder).entries, LocalState{});
        ASSERT_TRUE(write_app_storage_item(kStorageFolder, "second", "2").success);
        EXPECT_EQ(read_bytes(state_file(second)), stored_text({{"second", "2"}}));
    }
    EXPECT_EQ(read_app_storage(kStorageFolder).entries, (LocalState{{"first", "1"}}));
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "again", "3").success);
    EXPECT_EQ(read_bytes(state_file(first)), stored_text({{"again", "3"}, {"first", "1"}}));
}

// A write that the system refuses (a file-size limit of zero, which binds
// root too, unlike a read-only folder) leaves the file and the kept map as
// they were: later reads give the old entries, and the next write that is
// allowed starts from them, not from the refused change. The limit must not
// reach the test runner, so the body runs in a process of its own.
TEST(StorageCacheFailedWrite, ARefusedWriteChangesNeitherTheFileNorTheKeptMap) {
    if (!test::in_child_run()) {
        const auto outcome = test::run_current_test_in_child({});
        EXPECT_TRUE(outcome.passed()) << outcome.output;
        return;
    }
    TempDir tmp;
    IsolatedHome home(tmp.path());
    const fs::path file = state_file(home);
    ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "theme", "dark").success);
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "keep", "1").success);
    const LocalState before = {{"keep", "1"}, {"theme", "dark"}};
    const std::string before_bytes = read_bytes(file);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit no_bytes{0, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &no_bytes), 0);
    const std::function<CommandResult()> refused[] = {
        [] { return write_app_storage_item(kStorageFolder, "theme", "light"); },
        [] { return write_app_storage_item(kStorageFolder, "new", "x"); },
        [] { return remove_app_storage_item(kStorageFolder, "keep"); },
        [] { return remove_app_storage_item(kStorageFolder, "absent"); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE("refused command " + std::to_string(i));
        const CommandResult result = refused[i]();
        EXPECT_EQ(result.error, "Failed to write local state file: File too large (os error 27)");
        EXPECT_EQ(read_app_storage(kStorageFolder).entries, before);
        EXPECT_EQ(read_bytes(file), before_bytes);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "later", "2").success);
    EXPECT_EQ(read_bytes(file), stored_text({{"keep", "1"}, {"later", "2"}, {"theme", "dark"}}));
}

}  // namespace
}  // namespace fennic::commands
