// Unpacking real zip archives into a folder: what lands where, which entries
// the update check refuses, and that no entry is ever written through a link.
#include "sys/zip_archive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "update/archive_entry_check.h"

namespace fennic::sys {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;
using Kind = ZipItem::Kind;

fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Every entry under `root`, relative and with forward slashes, folders
// marked with a trailing slash.
std::vector<std::string> listing(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto rel = fs::relative(e.path(), root).generic_u8string();
        names.push_back(std::string(rel.begin(), rel.end()) + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    fs::path make(const std::vector<ZipItem>& items, test::ZipCompression compression = test::ZipCompression::Store) {
        const auto zip = dir / "archive.zip";
        test::write_zip(zip, items, compression);
        fs::create_directory(out);
        return zip;
    }
    test::TempDir dir;
    fs::path out = dir / "out";
};

TEST_F(ZipArchiveTest, UnpacksFilesAndFoldersWithTheirContent) {
    // Deflated, as release archives are; the non-ASCII name takes the
    // wide-path road on Windows.
    const std::string repeated(100000, 'r');
    const auto zip = make({
        {Kind::File, "repeated.txt", repeated, 0644},
        {Kind::File, "top.txt", "top", 0644},
        {Kind::Directory, "empty/", "", 0755},
        {Kind::File, "deep/er/inner.bin", std::string("\0\x01\xff" "bytes", 8), 0644},
        {Kind::File, "./dotted//name.txt", "dotted", 0644},
        {Kind::File, "\xc3\xbcnic\xc3\xb8" "de.txt", "wide", 0644},
    }, test::ZipCompression::Deflate);
    ASSERT_LT(fs::file_size(zip), repeated.size() / 10) << "the archive was not deflated";
    auto unpacked = unpack_zip(zip, out, update::archive_entry_check());
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    EXPECT_EQ(listing(out), (std::vector<std::string>{"deep/", "deep/er/", "deep/er/inner.bin", "dotted/",
                                                      "dotted/name.txt", "empty/", "repeated.txt", "top.txt",
                                                      "\xc3\xbcnic\xc3\xb8" "de.txt"}));
    EXPECT_EQ(test::read_file(out / "top.txt"), "top");
    EXPECT_EQ(test::read_file(out / "repeated.txt"), repeated);
    EXPECT_EQ(test::read_file(out / "deep/er/inner.bin"), std::string("\0\x01\xff" "bytes", 8));
    EXPECT_EQ(test::read_file(out / "dotted/name.txt"), "dotted");
    EXPECT_EQ(test::read_file(out / utf8_path("\xc3\xbcnic\xc3\xb8" "de.txt")), "wide");
}

TEST_F(ZipArchiveTest, RefusedEntriesStopTheUnpackingAndWriteNothingOutside) {
    struct Row {
        const char* name;
        ZipItem bad;
        std::string shown;  // what the error names (Windows' libarchive reads "\\" as "/")
    };
    const Row rows[] = {
        {"parent folder", {Kind::File, "../escaped.txt", "gotcha", 0644}, "../escaped.txt"},
        {"parent inside", {Kind::File, "a/../../escaped.txt", "gotcha", 0644}, "a/../../escaped.txt"},
        {"absolute", {Kind::File, "/tmp/fennic-escaped.txt", "gotcha", 0644}, "/tmp/fennic-escaped.txt"},
        {"drive letter", {Kind::File, "C:/fennic-escaped.txt", "gotcha", 0644}, "C:/fennic-escaped.txt"},
        {"backslash root", {Kind::File, "\\fennic-escaped.txt", "gotcha", 0644}, "fennic-escaped.txt"},
        {"link leaving", {Kind::Symlink, "out", "../", 0777}, ": out"},
        {"absolute link", {Kind::Symlink, "root", "/", 0777}, ": root"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(out);
        const auto zip = make({{Kind::File, "first.txt", "first", 0644}, row.bad, {Kind::File, "after.txt", "x", 0644}});
        auto unpacked = unpack_zip(zip, out, update::archive_entry_check());
        ASSERT_FALSE(unpacked.ok());
        EXPECT_NE(unpacked.error().find("unsafe entry in the update archive: "), std::string::npos) << unpacked.error();
        EXPECT_NE(unpacked.error().find(row.shown), std::string::npos) << unpacked.error();
        // Stopped at the refused entry: the one before it stays for the
        // caller, nothing after it was written.
        EXPECT_EQ(listing(out), std::vector<std::string>{"first.txt"});
        EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    }
}

TEST_F(ZipArchiveTest, NothingIsWrittenThroughALinkEvenWhenTheCheckAllowsIt) {
    // A check that approves everything leaves the guard to the unpacking
    // itself: a link to a folder outside, then a file "inside" that link.
    // Where links are made (Linux), the file is refused; where the system
    // makes no link (Wine), the file lands in a plain folder of that name.
    // Either way the folder outside stays empty.
    const auto outside = dir / "outside";
    fs::create_directory(outside);
    const auto target = outside.generic_u8string();
    const auto zip = make({
        {Kind::Symlink, "escape", std::string(target.begin(), target.end()), 0777},
        {Kind::File, "escape/owned.txt", "gotcha", 0644},
    });
    const ZipEntryCheck approve_all = [](const ZipEntry& entry) -> Result<std::string> { return entry.path; };
    auto unpacked = unpack_zip(zip, out, approve_all);
    EXPECT_TRUE(fs::is_empty(outside));
    if (fs::is_symlink(out / "escape")) {
        EXPECT_FALSE(unpacked.ok());
        EXPECT_NE(unpacked.error().find("escape/owned.txt"), std::string::npos) << unpacked.error();
    } else {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(out / "escape")));
    }
}

TEST_F(ZipArchiveTest, DamagedOrMissingArchivesFail) {
    fs::create_directory(out);
    test::write_file(dir / "cut.zip", std::string("PK\x03\x04", 4) + "not really a zip");
    EXPECT_FALSE(unpack_zip(dir / "cut.zip", out, update::archive_entry_check()).ok());
    EXPECT_FALSE(unpack_zip(dir / "missing.zip", out, update::archive_entry_check()).ok());
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace fennic::sys
