// Whole-file reads, durable replacement and folders held open, against the
// real file functions of each platform (under Wine in the cross build's
// test run). The promises of sys/durable_file.h are written once; the cases
// that hold on one platform only sit in the marked blocks at the end.
#include "sys/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>

#include "support/win32/links.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/linux/reaping.h"
#endif

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

std::string random_bytes(std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The buffer is sized from the file's length, so files of no length and of
// a length the size guess gets right must come back byte for byte.
TEST(ReadWholeFile, RegularFilesOfAnyLengthComeBackExactly) {
    TempDir tmp;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        const auto file = tmp / ("file-" + std::to_string(size));
        const std::string bytes = random_bytes(size);
        write_file(file, bytes);
        const auto read = read_whole_file(file);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, bytes);
    }
}

TEST(ReadWholeFile, AMissingFileIsTheSystemsError) {
    TempDir tmp;
    const auto read = read_whole_file(tmp / "none.json");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("(os error 2)"), std::string::npos) << read.error();
#if !defined(_WIN32)
    EXPECT_EQ(read.error(), "No such file or directory (os error 2)");
#endif
}

TEST(DurableFile, ReplacedFilesHoldExactlyTheNewBytesAndNoTemporaryIsLeft) {
    TempDir dir;
    const fs::path target = dir / "state.json";
    // Sizes around the read buffer's first guess, bytes of every value
    // (text mode would change \r\n and stop at ^Z).
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{300001}}) {
        const std::string bytes = random_bytes(size) + "\r\n\x1a";
        ASSERT_TRUE(replace_file_durably(target, bytes)) << size;
        EXPECT_EQ(read_file(target), bytes) << size;
        const auto read = read_whole_file(target);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, bytes) << size;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.json"}) << size;
    }
}

TEST(DurableFile, AFailedReplaceLeavesTheOldContentAndNoTemporary) {
    TempDir dir;
    // A folder where the file should go: the move over it fails.
    fs::create_directories(dir / "taken" / "inner");
    const auto onto_folder = replace_file_durably(dir / "taken", "new");
    ASSERT_FALSE(onto_folder);
    EXPECT_NE(onto_folder.error().find("(os error "), std::string::npos) << onto_folder.error();
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inner"));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"taken"});

    // No folder at all.
    const auto nowhere = replace_file_durably(dir / "missing" / "x.txt", "new");
    EXPECT_FALSE(nowhere);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(DurableFile, OpenFolderBeneathCreatesThePartsAndWritesInThem) {
    TempDir dir;
    const auto folder = open_folder_beneath(dir.path(), {"exports", "2024"});
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_TRUE(replace_file_durably_in(*folder, "report.csv", "a,b"));
    EXPECT_EQ(read_file(dir / "exports" / "2024" / "report.csv"), "a,b");
    EXPECT_EQ(names_in(dir / "exports" / "2024"), std::set<std::string>{"report.csv"});
}

TEST(DurableFile, PartsThatAreNotSingleNamesAreRefused) {
    // A backslash and a colon (an alternate data stream) are separators only
    // on Windows; elsewhere they are ordinary characters of a name.
    std::vector<std::string> parts = {"", ".", "..", "a/b"};
    std::vector<std::string> names = {"x/y.txt", ".."};
#if defined(_WIN32)
    parts.insert(parts.end(), {"a\\b", "file.txt:stream"});
    names.insert(names.end(), {"..\\escape.txt", "x.txt:stream"});
#endif
    TempDir dir;
    for (const std::string& part : parts) {
        EXPECT_FALSE(open_folder_beneath(dir.path(), {part})) << part;
    }
    const auto folder = open_folder_beneath(dir.path(), {});
    ASSERT_TRUE(folder) << folder.error();
    for (const std::string& name : names) {
        EXPECT_FALSE(replace_file_durably_in(*folder, name, "bytes")) << name;
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
}

#if defined(_WIN32)
// Windows only: files held open by another program, paths beyond MAX_PATH,
// folders that cannot be moved while held, junctions and symbolic links.

// A file that another program holds open without letting it be replaced:
// the old content stays and no temporary is left.
TEST(DurableFile, AFileHeldWithoutSharingIsNotReplaced) {
    TempDir dir;
    write_file(dir / "held.txt", "old");
    const HANDLE held = ::CreateFileW((dir / "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto onto_held = replace_file_durably(dir / "held.txt", "new");
    ::CloseHandle(held);
    EXPECT_FALSE(onto_held);
    EXPECT_EQ(read_file(dir / "held.txt"), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"held.txt"});
}

TEST(DurableFile, PathsBeyondTheOldLengthLimitWork) {
    TempDir dir;
    const std::vector<std::string> parts(6, std::string(60, 'd'));
    const auto folder = open_folder_beneath(dir.path(), parts);
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_TRUE(replace_file_durably_in(*folder, "deep.bin", "first"));

    fs::path deep = dir.path();
    for (const auto& part : parts) deep /= part;
    deep /= "deep.bin";
    ASSERT_GT(deep.native().size(), std::size_t{MAX_PATH});
    ASSERT_TRUE(replace_file_durably(deep, "second"));
    const auto read = read_whole_file(deep);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "second");
}

TEST(DurableFile, AHeldFolderCannotBeRenamedOrSwapped) {
    TempDir dir;
    const auto folder = open_folder_beneath(dir.path(), {"kept"});
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_FALSE(::MoveFileExW((dir / "kept").c_str(), (dir / "moved").c_str(), 0));
    EXPECT_FALSE(::RemoveDirectoryW((dir / "kept").c_str()));
    ASSERT_TRUE(replace_file_durably_in(*folder, "x.txt", "here"));
    EXPECT_EQ(read_file(dir / "kept" / "x.txt"), "here");
}

// Links under the base: made as a junction and as a symbolic link, where the
// system lets this user make them.
enum class LinkKind { Junction, Symlink };

bool make_folder_link(LinkKind kind, const fs::path& link, const fs::path& target, std::string& why) {
    return kind == LinkKind::Junction ? test::make_junction(link, target, why)
                                      : test::make_symlink(link, target, true, why);
}

TEST(DurableFile, ALinkedPartIsRefusedAndNothingIsWrittenWhereItLeads) {
    std::string skipped;
    for (const auto kind : {LinkKind::Junction, LinkKind::Symlink}) {
        SCOPED_TRACE(kind == LinkKind::Junction ? "junction" : "symbolic link");
        TempDir dir;
        fs::create_directories(dir / "base");
        fs::create_directories(dir / "outside");
        std::string why;
        if (!make_folder_link(kind, dir / "base" / "sub", dir / "outside", why)) {
            skipped += std::string(kind == LinkKind::Junction ? "junction: " : "symbolic link: ") + why + "; ";
            continue;
        }
        ASSERT_TRUE(fs::is_directory(dir / "base" / "sub"));  // the link leads somewhere real

        const auto through = open_folder_beneath(dir / "base", {"sub"});
        ASSERT_FALSE(through);
        const auto deeper = open_folder_beneath(dir / "base", {"sub", "made"});
        EXPECT_FALSE(deeper);
        EXPECT_TRUE(fs::is_empty(dir / "outside"));

        // The base itself is the caller's choice: a link there is followed.
        const auto base = open_folder_beneath(dir / "base" / "sub", {"inner"});
        ASSERT_TRUE(base) << base.error();
        ASSERT_TRUE(replace_file_durably_in(*base, "x.txt", "via base"));
        EXPECT_EQ(read_file(dir / "outside" / "inner" / "x.txt"), "via base");
        ::RemoveDirectoryW((dir / "base" / "sub").c_str());
    }
    if (!skipped.empty()) GTEST_SKIP() << "no link could be made: " << skipped;
}

TEST(DurableFile, ALinkedFileIsFollowedByPathAndRefusedInAHeldFolder) {
    TempDir dir;
    write_file(dir / "real.txt", "original");
    std::string why;
    if (!test::make_symlink(dir / "link.txt", dir / "real.txt", false, why)) GTEST_SKIP() << why;
    ASSERT_EQ(read_file(dir / "link.txt"), "original");

    const auto folder = open_folder_beneath(dir.path(), {});
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_FALSE(replace_file_durably_in(*folder, "link.txt", "refused"));
    EXPECT_EQ(read_file(dir / "real.txt"), "original");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));

    ASSERT_TRUE(replace_file_durably(dir / "link.txt", "followed"));
    EXPECT_EQ(read_file(dir / "real.txt"), "followed");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"link.txt", "real.txt"}));
}

#else
// POSIX only: a stream whose length is unknown.

// A pipe reports no length, so the buffer grows as the bytes arrive.
TEST(ReadWholeFile, AStreamOfUnknownLengthIsReadToItsEnd) {
    TempDir tmp;
    const auto fifo = tmp / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = random_bytes(300000);
    test::ReapGuard writer(::fork());
    ASSERT_GE(writer.pid(), 0);
    if (writer.pid() == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        std::size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(fd >= 0 ? 0 : 1);
    }
    const auto read = read_whole_file(fifo);
    const int status = writer.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), bytes.size());
    EXPECT_EQ(*read, bytes);
}
#endif

}  // namespace
}  // namespace fennic::sys
