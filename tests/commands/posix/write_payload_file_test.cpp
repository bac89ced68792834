/*
 * Runs write_payload_file in scratch folders and compares the bytes, the error text and the
 * listing of the whole folder afterwards, so a leftover temporary file fails a test just as wrong
 * content does. Successful writes come first, as a table of cases and a write through a symbolic
 * link. The failures then use a lowered file-size limit, a folder in place of the target and a
 * plain file in place of a parent folder, and each checks that what stood there before is
 * unchanged.
 */
#include "commands/write_payload_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "sys/process.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using fennic::test::list_tree;
using fennic::test::read_file;
using fennic::test::TempDir;
using fennic::test::write_file;

// The span borrows the characters of text and copies nothing. A literal argument makes a temporary
// string that lives until the end of the full expression, long enough for a call that uses the
// span directly, but a span kept in a variable would dangle.
std::span<const std::uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct WriteCase {
    const char* name;
    const char* target;        // relative to the scratch folder
    const char* old_content;   // null: no file there before
    const char* new_content;
    // The complete listing, folders included: writing a/b/clip.bin must give a, a/b and
    // a/b/clip.bin.
    std::set<std::string> tree_after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SaveWritePayloadFile : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SaveWritePayloadFile, WritesExactlyTheBytes) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const fs::path target = dir / c.target;
    if (c.old_content != nullptr) write_file(target, c.old_content);

    const auto written = write_payload_file(target, as_bytes(c.new_content));
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_file(target), c.new_content);
    EXPECT_EQ(list_tree(dir.path()), c.tree_after);
}

// The shorter replacement catches a write that does not truncate: "new" laid over the old text
// would read "newolder and longer content".
INSTANTIATE_TEST_SUITE_P(
    Save, SaveWritePayloadFile,
    ::testing::Values(
        WriteCase{"new_file", "clip.bin", nullptr, "hello", {"clip.bin"}},
        WriteCase{"missing_folders_created", "a/b/clip.bin", nullptr, "hello",
                  {"a", "a/b", "a/b/clip.bin"}},
        WriteCase{"longer_file_replaced_by_shorter", "clip.bin", "an older and longer content",
                  "new", {"clip.bin"}},
        WriteCase{"empty_content", "empty.bin", "was not empty", "", {"empty.bin"}}),
    [](const ::testing::TestParamInfo<WriteCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST(SaveWritePayloadFileReplace, KeepsPermissionBitsAndWritesThroughALink) {
    TempDir dir;
    const fs::path real = dir / "real.txt";
    const fs::path link = dir / "link.txt";
    write_file(real, "old");
    // A umask of 022 would give a new file 0644, so 0640 shows whether the bits were really
    // carried over.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real.txt", link);

    const auto written = write_payload_file(link, as_bytes("new content"));
    ASSERT_TRUE(written.ok()) << written.error();

    // A rename onto the link's own path would put a regular file here and leave "old" in real.txt.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(list_tree(dir.path()), (std::set<std::string>{"real.txt", "link.txt"}));
}

// Lowers this process's file size limit for the lifetime of the guard, so
// that a write past it fails with EFBIG (the signal it would raise is
// ignored meanwhile). A full disk fails the same way, with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered, because an unprivileged process may raise it again up to
        // the hard limit but could not undo a lowered hard limit.
        lowered.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The limit is restored before the signal handler. In the other order a write in between could
    // raise SIGXFSZ with its default action, which ends the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    sighandler_t old_handler_{};
    bool ok_ = false;
};

TEST(SaveWritePayloadFileFailure, FailedWriteLeavesTheOldFileIntact) {
    TempDir dir;
    const fs::path target = dir / "video.mp4";
    write_file(target, "the previous video");
    const std::string big(256 * 1024, 'x');

    // Declared outside the block so that the process-wide limit is lifted again before the result
    // and the files are checked.
    Result<void> written;
    {
        FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        written = write_payload_file(target, as_bytes(big));
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Failed to write file: File too large (os error 27)");
    EXPECT_EQ(read_file(target), "the previous video");
    EXPECT_EQ(list_tree(dir.path()), std::set<std::string>{"video.mp4"});
}

TEST(SaveWritePayloadFileFailure, TargetThatIsAFolderStaysAsItWas) {
    TempDir dir;
    const fs::path target = dir / "taken";
    write_file(target / "inside.txt", "kept");

    const auto written = write_payload_file(target, as_bytes("hello"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Failed to write file: Is a directory (os error 21)");
    EXPECT_EQ(read_file(target / "inside.txt"), "kept");
    EXPECT_EQ(list_tree(dir.path()), (std::set<std::string>{"taken", "taken/inside.txt"}));
}

TEST(SaveWritePayloadFileFailure, ParentFolderThatCannotBeCreated) {
    TempDir dir;
    write_file(dir / "plain.txt", "a file, not a folder");

    // The path runs through a plain file, so the failure belongs to the folder step and carries
    // that step's own message.
    const auto written = write_payload_file(dir / "plain.txt" / "sub" / "clip.bin", as_bytes("x"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Failed to create parent directory: Not a directory (os error 20)");
    EXPECT_EQ(read_file(dir / "plain.txt"), "a file, not a folder");
    EXPECT_EQ(list_tree(dir.path()), std::set<std::string>{"plain.txt"});
}

}  // namespace
}  // namespace fennic::commands
