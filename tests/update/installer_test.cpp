/*
 * Runs the update installer's decisions on plain values, without starting an installer or
 * unpacking an archive. The first bytes of a download select the installer kind, the install mode
 * and program arguments become an NSIS or msiexec command line, and archive entries are accepted
 * or refused by path and link target. Most cases sit in tables where a special value, -1 or
 * nullptr, marks the opposite outcome. Single entries go through a free function, while whole
 * archives go through a checker that carries earlier links over to later entries, so there the
 * order of entries matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "update/archive_entry_check.h"
#include "update/installer_arguments.h"
#include "update/installer_kind.h"

namespace fennic::update {
namespace {

TEST(InstallerKind, RecognisedByFirstBytes) {
    struct Row {
        std::vector<std::uint8_t> bytes;
        int kind;  // -1: refused
    };
    // A ZIP needs four bytes whose last two form a known pair: 3 then 4 passes, 3 then 5 does not.
    // Two bytes are enough for "MZ", and case counts. The MSI mark needs all eight bytes, so the
    // same row cut to seven is refused. Extra bytes after a mark do no harm, and an empty input is
    // refused like an unknown one.
    const Row rows[] = {
        {{'P', 'K', 3, 4, 0}, static_cast<int>(InstallerKind::Zip)},
        {{'P', 'K', 5, 6}, static_cast<int>(InstallerKind::Zip)},
        {{'P', 'K', 7, 8}, static_cast<int>(InstallerKind::Zip)},
        {{'M', 'Z', 0x90, 0}, static_cast<int>(InstallerKind::Nsis)},
        {{'M', 'Z'}, static_cast<int>(InstallerKind::Nsis)},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}, static_cast<int>(InstallerKind::Msi)},
        {{'P', 'K', 3, 5}, -1},
        {{'P', 'K', 3}, -1},
        {{'P', 'K'}, -1},
        {{'m', 'z'}, -1},
        {{'M'}, -1},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, -1},
        {{}, -1},
        {{0x7F, 'E', 'L', 'F'}, -1},
    };
    for (const auto& row : rows) {
        auto kind = recognise_installer(row.bytes);
        if (row.kind < 0) {
            ASSERT_FALSE(kind.ok());
            EXPECT_EQ(kind.error(), "invalid updater binary format");
        } else {
            ASSERT_TRUE(kind.ok());
            EXPECT_EQ(static_cast<int>(*kind), row.kind);
        }
    }
}

TEST(InstallerArguments, NsisAndMsiForEachMode) {
    // One argument that needs no quoting, one with a space and one with both a space and quotes.
    const std::vector<std::string> program_args = {"--flag", "two words", R"(say "hi")"};
    struct Row {
        InstallMode mode;
        const char* nsis;
        const char* msi;
    };
    // NSIS arguments get ordinary command-line quoting. For MSI the quoted text sits inside a
    // quoted property, so its quotes are doubled once more: "two words" becomes ""two words"". The
    // five quotes at the end are two for the escaped quote after hi, two closing the argument and
    // one closing the property. BasicUi adds no mode switch for NSIS, but has /qb+ for MSI.
    const Row rows[] = {
        {InstallMode::BasicUi, R"(/UPDATE /ARGS --flag "two words" "say \"hi\"")",
         R"(/i "C:\Temp\u 1\app.msi" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--flag ""two words"" ""say \""hi\""""")"},
        {InstallMode::Quiet, R"(/S /R /UPDATE /ARGS --flag "two words" "say \"hi\"")",
         R"(/i "C:\Temp\u 1\app.msi" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--flag ""two words"" ""say \""hi\""""")"},
        {InstallMode::Passive, R"(/P /R /UPDATE /ARGS --flag "two words" "say \"hi\"")",
         R"(/i "C:\Temp\u 1\app.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--flag ""two words"" ""say \""hi\""""")"},
    };
    for (const auto& row : rows) {
        // Comparing the joined line covers the order of the arguments and their quoting together.
        EXPECT_EQ(join_command_line(nsis_arguments(row.mode, program_args)), row.nsis);
        EXPECT_EQ(join_command_line(msi_arguments(row.mode, R"(C:\Temp\u 1\app.msi)", program_args)), row.msi);
    }
    // No arguments of its own: the lists end with "/ARGS" and an empty LAUNCHAPPARGS.
    EXPECT_EQ(nsis_arguments(InstallMode::Passive, {}), (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
    EXPECT_EQ(msi_arguments(InstallMode::Passive, "a.msi", {}).back(), R"(LAUNCHAPPARGS="")");
}

TEST(InstallerArguments, MsiexecAndModes) {
    EXPECT_EQ(msiexec_path(std::string(R"(C:\Windows)")), R"(C:\Windows\System32\msiexec.exe)");
    // Without a Windows folder the bare program name is used.
    EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
    EXPECT_EQ(msi_property_escape("plain"), "plain");
    EXPECT_EQ(msi_property_escape(""), R"("""")");
    // No space means no surrounding quotes; the inner quote still gets its backslash and is
    // doubled.
    EXPECT_EQ(msi_property_escape(R"(a"b)"), R"(a\""b)");
    // The last backslash is doubled so that it cannot escape the closing quote; the one inside the
    // path stays single.
    EXPECT_EQ(msi_property_escape(R"(C:\dir with\)"), R"(""C:\dir with\\"")");
    EXPECT_EQ(*parse_install_mode("passive"), InstallMode::Passive);
    EXPECT_EQ(*parse_install_mode(""), InstallMode::Passive);
    EXPECT_EQ(*parse_install_mode("quiet"), InstallMode::Quiet);
    EXPECT_EQ(*parse_install_mode("basicUi"), InstallMode::BasicUi);
    // Mode names are matched with their case.
    EXPECT_FALSE(parse_install_mode("Passive").ok());
}

TEST(ArchiveEntryCheck, KeepsEntriesInsideTheFolder) {
    struct Row {
        ArchiveEntry entry;
        const char* normal;  // nullptr: refused
    };
    using T = EntryType;
    // Accepted paths come back with forward slashes and without "." or empty parts. A ".." in an
    // entry's path is refused even when it would not climb out, as in "a/..". A symlink's target
    // counts from the link's folder: "../other/x" from lib/sub is lib/other/x, but "../../x" from
    // lib ends above the root. A hard link's target counts from the root, so "../x" is refused
    // even for b/hard.
    const Row rows[] = {
        {{"fennic", T::File, ""}, "fennic"},
        {{"./runtime//node/node", T::File, ""}, "runtime/node/node"},
        {{"runtime/", T::Directory, ""}, "runtime"},
        {{"a\\b.txt", T::File, ""}, "a/b.txt"},
        {{"lib/libx.so", T::Symlink, "libx.so.1"}, "lib/libx.so"},
        {{"lib/sub/l", T::Symlink, "../other/x"}, "lib/sub/l"},
        {{"b/hard", T::Hardlink, "a/file"}, "b/hard"},
        {{"", T::File, ""}, nullptr},
        {{"./", T::Directory, ""}, nullptr},
        {{"../evil", T::File, ""}, nullptr},
        {{"a/../../evil", T::File, ""}, nullptr},
        {{"a/..", T::Directory, ""}, nullptr},
        {{"..\\evil", T::File, ""}, nullptr},
        {{"/etc/passwd", T::File, ""}, nullptr},
        {{"\\evil", T::File, ""}, nullptr},
        {{"C:evil", T::File, ""}, nullptr},
        {{"lib/l", T::Symlink, "/etc/passwd"}, nullptr},
        {{"lib/l", T::Symlink, "../../x"}, nullptr},
        {{"l", T::Symlink, ".."}, nullptr},
        {{"lib/l", T::Symlink, ""}, nullptr},
        {{"b/hard", T::Hardlink, "../x"}, nullptr},
        {{"b/hard", T::Hardlink, "/etc/shadow"}, nullptr},
        {{"dev/null", T::Other, ""}, nullptr},
    };
    for (const auto& row : rows) {
        auto checked = check_archive_entry(row.entry);
        if (row.normal == nullptr) {
            ASSERT_FALSE(checked.ok()) << row.entry.path << " -> " << row.entry.link_target;
            EXPECT_TRUE(checked.error().starts_with("unsafe entry in the update archive: ")) << checked.error();
        } else {
            ASSERT_TRUE(checked.ok()) << row.entry.path << ": " << checked.error();
            EXPECT_EQ(*checked, row.normal);
        }
    }
}

// Whole archives, entry by entry: the last entry of each is the one in
// question, those before it are accepted.
TEST(ArchiveEntryCheck, LinksAreCheckedAgainstTheLinksBeforeThem) {
    using T = EntryType;
    struct Row {
        const char* what;
        std::vector<ArchiveEntry> entries;
        const char* refusal;  // the end of the last entry's error; nullptr: accepted
    };
    // Targets may name entries that come later, and may end at a link, but not pass through one.
    // With self pointing to ".", "self/self/self/../../.." reads as three steps down and three up,
    // yet each self stays at the root, so the real path ends three levels above it. The order can
    // be reversed: "../b/b/../../x" is harmless until b itself becomes a link to ".", so the later
    // link is refused. Names that differ only in case or a trailing dot count as the same.
    const Row rows[] = {
        {"a chain of library links", {{"lib/libx.so", T::Symlink, "libx.so.1"}, {"lib/libx.so.1", T::Symlink, "libx.so.1.2"},
                                      {"lib/libx.so.1.2", T::File, ""}}, nullptr},
        {"a link to a link that climbs", {{"lib/up", T::Symlink, ".."}, {"top", T::Symlink, "lib/up"}}, nullptr},
        {"a loop", {{"a", T::Symlink, "b"}, {"b", T::Symlink, "a"}}, nullptr},
        {"a link beside a link's way", {{"a/l", T::Symlink, "../b/x"}, {"c", T::Symlink, "b"}}, nullptr},
        {"through a link", {{"self", T::Symlink, "."}, {"esc", T::Symlink, "self/self/self/../../.."}},
         "(a link whose target passes through a link)"},
        {"through a link from a subfolder", {{"self", T::Symlink, "."}, {"lib/plugin.so", T::Symlink, "../self/self/../../etc"}},
         "(a link whose target passes through a link)"},
        {"through a link named in other case", {{"Self", T::Symlink, "."}, {"esc", T::Symlink, "self/self/../.."}},
         "(a link whose target passes through a link)"},
        {"through a link named with a trailing dot", {{"self.", T::Symlink, "."}, {"esc", T::Symlink, "self/self/../.."}},
         "(a link whose target passes through a link)"},
        {"on an earlier target's way", {{"a/l", T::Symlink, "../b/b/../../x"}, {"b", T::Symlink, "."}},
         "(a link on the way of an earlier link's target)"},
        {"on an earlier link's folder", {{"a/l", T::Symlink, "x"}, {"a", T::Symlink, "."}},
         "(a link on the way of an earlier link's target)"},
        {"a file behind a link", {{"self", T::Symlink, "."}, {"self/x", T::File, ""}}, "(a path through a link)"},
        {"a link in place of a link", {{"l", T::Symlink, "x"}, {"l", T::Symlink, "y"}}, "(a name an earlier link holds)"},
        {"a hard link to a link", {{"a/b/l", T::Symlink, "../../x"}, {"h", T::Hardlink, "a/b/l"}},
         "(a hard link through or to a link)"},
        {"a hard link through a link", {{"self", T::Symlink, "."}, {"h", T::Hardlink, "self/x"}},
         "(a hard link through or to a link)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new checker for each row, since it remembers links: "self" from one row would
        // otherwise clash with "self" in the next.
        ArchiveCheck check;
        for (std::size_t i = 0; i + 1 < row.entries.size(); ++i) {
            // A refusal here ends the whole test, because the last entry would then be judged
            // against the wrong links.
            ASSERT_TRUE(check.check(row.entries[i]).ok()) << row.entries[i].path;
        }
        auto last = check.check(row.entries.back());
        if (row.refusal == nullptr) {
            EXPECT_TRUE(last.ok()) << last.error();
        } else if (last.ok()) {
            // Handled apart because an accepted entry has no error to compare; the remaining rows
            // still run.
            ADD_FAILURE() << "accepted";
        } else {
            // The path in the message shows that the blame falls on the last entry, not on the
            // earlier link it collides with.
            EXPECT_TRUE(last.error().starts_with("unsafe entry in the update archive: " + row.entries.back().path + " "))
                << last.error();
            EXPECT_TRUE(last.error().ends_with(row.refusal)) << last.error();
        }
    }
}

}  // namespace
}  // namespace fennic::update
