// The modes that unpacking a real zip archive leaves, under the umasks people
// run with: nothing others may write, nothing that runs with another's rights,
// and never more than the umask lets through.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "sys/zip_archive.h"
#include "update/archive_entry_check.h"

namespace fennic::sys {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;
using Kind = ZipItem::Kind;

// Each entry at a mode an archive may carry; "unlisted/" and "unlisted/deep/"
// are folders the archive fills without listing them.
const std::vector<ZipItem> kEntries = {
    {Kind::File, "everyone-writes.txt", "text", 0666},
    {Kind::File, "setuid-tool", "#!/bin/sh\n", 04755},
    {Kind::File, "setgid-tool", "#!/bin/sh\n", 02755},
    {Kind::File, "open-tool", "#!/bin/sh\n", 0777},
    {Kind::File, "private.txt", "secret", 0600},
    {Kind::Directory, "shared/", "", 0777},
    {Kind::Directory, "sticky/", "", 01777},
    {Kind::File, "shared/group-writes.txt", "text", 0664},
    {Kind::File, "unlisted/deep/inner.txt", "text", 0644},
};

struct Row {
    const char* name;
    mode_t umask;
    std::map<std::string, unsigned> modes;  // what each path is left with
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ZipArchiveModes : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { saved_ = ::umask(GetParam().umask); }
    void TearDown() override { ::umask(saved_); }
    mode_t saved_ = 0;
};

TEST_P(ZipArchiveModes, ModesAreSafeAndFollowTheUmask) {
    test::TempDir dir;
    const auto zip = dir / "modes.zip";
    test::write_zip(zip, kEntries);
    const auto out = dir / "out";
    fs::create_directory(out);
    auto unpacked = unpack_zip(zip, out, update::archive_entry_check());
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();

    std::map<std::string, unsigned> found;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
        found[fs::relative(entry.path(), out).string()] = st.st_mode & 07777;
    }
    const auto octal = [](const std::map<std::string, unsigned>& modes) {
        std::string text;
        for (const auto& [path, mode] : modes) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%04o", mode);
            text += path + " " + buffer + "\n";
        }
        return text;
    };
    EXPECT_EQ(octal(found), octal(GetParam().modes));
}

INSTANTIATE_TEST_SUITE_P(
    Umasks, ZipArchiveModes,
    ::testing::Values(
        Row{"Usual022", 022,
            {{"everyone-writes.txt", 0644}, {"setuid-tool", 0755}, {"setgid-tool", 0755}, {"open-tool", 0755},
             {"private.txt", 0600}, {"shared", 0755}, {"sticky", 0755}, {"shared/group-writes.txt", 0644},
             {"unlisted", 0755}, {"unlisted/deep", 0755}, {"unlisted/deep/inner.txt", 0644}}},
        Row{"Private077", 077,
            {{"everyone-writes.txt", 0600}, {"setuid-tool", 0700}, {"setgid-tool", 0700}, {"open-tool", 0700},
             {"private.txt", 0600}, {"shared", 0700}, {"sticky", 0700}, {"shared/group-writes.txt", 0600},
             {"unlisted", 0700}, {"unlisted/deep", 0700}, {"unlisted/deep/inner.txt", 0600}}},
        // A umask that lets the group write (common where each user has a
        // group of their own) still gives the group no write access here.
        Row{"GroupWrite002", 002,
            {{"everyone-writes.txt", 0644}, {"setuid-tool", 0755}, {"setgid-tool", 0755}, {"open-tool", 0755},
             {"private.txt", 0600}, {"shared", 0755}, {"sticky", 0755}, {"shared/group-writes.txt", 0644},
             {"unlisted", 0755}, {"unlisted/deep", 0755}, {"unlisted/deep/inner.txt", 0644}}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fennic::sys
