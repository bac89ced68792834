// Private folders and files against the real system (under Wine in the
// cross build's test run). The promises of sys/private_files.h are written
// once; how each platform keeps others out is checked in the marked blocks.
#include "sys/private_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

#if defined(_WIN32)
#include "support/win32/folder_access.h"
#include "support/win32/links.h"
#endif

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

#if defined(_WIN32)
// The folder lists the user alone; a plain folder beside it shows what is
// kept out.
void expect_only_the_user_admitted(const fs::path& folder, const fs::path& beside) {
    EXPECT_TRUE(test::only_the_user_admitted(folder));
    fs::create_directory(beside / "plain");
    auto plain = test::admitted(beside / "plain");
    plain.erase(test::current_user());
    plain.erase(test::kSystemAccount);
    EXPECT_FALSE(plain.empty()) << "a plain folder should admit others too";
}

bool make_file_link(const fs::path& link, const fs::path& target, std::string& why) {
    return test::make_symlink(link, target, false, why);
}

bool make_folder_link(const fs::path& link, const fs::path& target, std::string& why) {
    return test::make_symlink(link, target, true, why);
}
#else
// The folder's permission bits give the user everything and others nothing.
void expect_only_the_user_admitted(const fs::path& folder, const fs::path&) {
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
}

bool make_file_link(const fs::path& link, const fs::path& target, std::string& why) {
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    why = ec.message();
    return !ec;
}

bool make_folder_link(const fs::path& link, const fs::path& target, std::string& why) {
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    why = ec.message();
    return !ec;
}
#endif

TEST(PrivateFiles, APrivateFolderIsNewAndAdmitsOnlyItsUser) {
    TempDir dir;
    const auto made = make_private_dir(dir.path(), "fennic-update-");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->parent_path(), dir.path());
    EXPECT_EQ(made->filename().string().rfind("fennic-update-", 0), 0u);
    EXPECT_GT(made->filename().string().size(), std::string("fennic-update-").size());
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_TRUE(fs::is_empty(*made));
    expect_only_the_user_admitted(*made, dir.path());

    const auto second = make_private_dir(dir.path(), "fennic-update-");
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*second, *made);
    EXPECT_FALSE(make_private_dir(dir / "missing", "x-"));
}

TEST(PrivateFiles, ANamedPrivateFolderIsMadeWithItsParentsOrMadePrivateAndKeepsWhatItHolds) {
    TempDir dir;
    const fs::path made = dir / "local" / "com.example" / "server-data";
    const auto first = make_private_folder(made);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(fs::is_directory(made));
    expect_only_the_user_admitted(made, dir.path());

    // A folder that is already there (an earlier start's, or one made open
    // to others) is made private, and what it holds stays.
    write_file(made / "kept.txt", "kept");
    const fs::path open = dir / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                              fs::perms::others_exec);
    write_file(open / "inside.txt", "inside");
    for (const fs::path& existing : {made, open}) {
        const auto again = make_private_folder(existing);
        ASSERT_TRUE(again) << existing << ": " << again.error();
        expect_only_the_user_admitted(existing, dir.path());
    }
    EXPECT_EQ(read_file(made / "kept.txt"), "kept");
    EXPECT_EQ(read_file(open / "inside.txt"), "inside");

    // A file there is no folder.
    write_file(dir / "file", "x");
    EXPECT_FALSE(make_private_folder(dir / "file"));
    EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(PrivateFiles, ANamedPrivateFolderIsNeverReachedThroughALink) {
    TempDir dir;
    const fs::path target = dir / "elsewhere";
    fs::create_directory(target);
    const auto before = fs::status(target).permissions();
    std::string why;
    if (!make_folder_link(dir / "link", target, why)) GTEST_SKIP() << why;
    EXPECT_FALSE(make_private_folder(dir / "link"));
    EXPECT_EQ(fs::status(target).permissions(), before);
}

TEST(PrivateFiles, APrivateFileIsAlwaysANewOne) {
    TempDir dir;
    {
        auto file = PrivateFile::create(dir / "download.bin");
        ASSERT_TRUE(file) << file.error();
        ASSERT_TRUE(file->write("part one, "));
        ASSERT_TRUE(file->write(std::string(200000, 'x')));
        ASSERT_TRUE(file->close());
    }
    EXPECT_EQ(read_file(dir / "download.bin"), "part one, " + std::string(200000, 'x'));

    // An existing file is never opened, not even one this object made.
    write_file(dir / "existing.bin", "keep");
    for (const char* name : {"existing.bin", "download.bin"}) {
        const auto again = PrivateFile::create(dir / name);
        ASSERT_FALSE(again) << name;
        EXPECT_NE(again.error().find("cannot create "), std::string::npos) << again.error();
    }
    EXPECT_EQ(read_file(dir / "existing.bin"), "keep");
}

TEST(PrivateFiles, APrivateFileIsNeverCreatedThroughALink) {
    TempDir dir;
    std::string why;
    if (!make_file_link(dir / "link.bin", dir / "target.bin", why)) GTEST_SKIP() << why;
    EXPECT_FALSE(PrivateFile::create(dir / "link.bin"));
    EXPECT_FALSE(fs::exists(dir / "target.bin"));
}

TEST(PrivateFiles, FolderWritableTellsFoldersThatTakeNewEntries) {
    TempDir dir;
    write_file(dir / "file.txt", "x");
    EXPECT_TRUE(folder_writable(dir.path()));
    EXPECT_FALSE(folder_writable(dir / "missing"));
    EXPECT_FALSE(folder_writable(dir / "file.txt"));
    // The probe leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace fennic::sys
