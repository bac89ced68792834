// Whole-file reads, durable replacement and folders held open, against the
// real Windows file functions (under Wine in the cross build's test run).
#include "sys/durable_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "support/win32/links.h"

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

TEST(Win32DurableFile, ReplacedFilesHoldExactlyTheNewBytesAndNoTemporaryIsLeft) {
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

TEST(Win32DurableFile, AFailedReplaceLeavesTheOldContentAndNoTemporary) {
    TempDir dir;
    // A folder where the file should go: the move over it fails.
    fs::create_directories(dir / "taken" / "inner");
    const auto onto_folder = replace_file_durably(dir / "taken", "new");
    ASSERT_FALSE(onto_folder);
    EXPECT_NE(onto_folder.error().find("(os error "), std::string::npos) << onto_folder.error();
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inner"));

    // A file that another program holds open without letting it be
    // replaced: the old content stays.
    write_file(dir / "held.txt", "old");
    const HANDLE held = ::CreateFileW((dir / "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto onto_held = replace_file_durably(dir / "held.txt", "new");
    ::CloseHandle(held);
    EXPECT_FALSE(onto_held);
    EXPECT_EQ(read_file(dir / "held.txt"), "old");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"held.txt", "taken"}));

    // No folder at all.
    const auto nowhere = replace_file_durably(dir / "missing" / "x.txt", "new");
    EXPECT_FALSE(nowhere);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Win32DurableFile, ReadingAMissingFileReportsTheSystemError) {
    TempDir dir;
    const auto read = read_whole_file(dir / "none.json");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("(os error 2)"), std::string::npos) << read.error();
}

TEST(Win32DurableFile, PathsBeyondTheOldLengthLimitWork) {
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

TEST(Win32DurableFile, OpenFolderBeneathCreatesThePartsAndWritesInThem) {
    TempDir dir;
    const auto folder = open_folder_beneath(dir.path(), {"exports", "2024"});
    ASSERT_TRUE(folder) << folder.error();
    ASSERT_TRUE(replace_file_durably_in(*folder, "report.csv", "a,b"));
    EXPECT_EQ(read_file(dir / "exports" / "2024" / "report.csv"), "a,b");
    EXPECT_EQ(names_in(dir / "exports" / "2024"), std::set<std::string>{"report.csv"});
}

TEST(Win32DurableFile, PartsThatAreNotSingleNamesAreRefused) {
    TempDir dir;
    for (const std::string part : {"", ".", "..", "a\\b", "a/b", "file.txt:stream"}) {
        EXPECT_FALSE(open_folder_beneath(dir.path(), {part})) << part;
    }
    const auto folder = open_folder_beneath(dir.path(), {});
    ASSERT_TRUE(folder) << folder.error();
    for (const std::string name : {"..\\escape.txt", "x/y.txt", "x.txt:stream", ".."}) {
        EXPECT_FALSE(replace_file_durably_in(*folder, name, "bytes")) << name;
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
}

TEST(Win32DurableFile, AHeldFolderCannotBeRenamedOrSwapped) {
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

TEST(Win32DurableFile, ALinkedPartIsRefusedAndNothingIsWrittenWhereItLeads) {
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

TEST(Win32DurableFile, ALinkedFileIsFollowedByPathAndRefusedInAHeldFolder) {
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

}  // namespace
}  // namespace fennic::sys
