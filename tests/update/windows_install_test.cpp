// Preparing a Windows update install: which file of an update zip is the
// installer, where the installer is put, and the command line it is started
// with. File work on real files; starting it is the Windows tests' part.
#include "update/windows_install.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "sys/windows_command_line.h"

namespace fennic::update {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;
using Kind = ZipItem::Kind;

// These leading bytes tell the two kinds of installer apart. A bare update is written as
// update.bin whichever kind it is, so its name gives no hint and the kind must come from the
// content.
const std::string kExe = "MZ\x90\x00 an installer" + std::string(1, '\0');
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " a package";

// u8string() gives char8_t text from C++20 on, which does not convert to std::string. Copying
// through the iterators compiles under either return type.
std::string utf8_of(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Each row builds a folder of its own, so no file of one row can count as a second installer in
// the next. An ASSERT that fails ends the whole test, and the rows after it do not run.
TEST(FindInstallerTest, TakesTheOneInstallerAtTheTop) {
    struct Row {
        const char* name;
        std::vector<std::string> files;  // a trailing slash makes a folder
        std::string found;               // the file name, or "" for a refusal
        std::string error_part;
    };
    // The refusal lists names in sorted order, not in the order they were made: setup.msi is
    // written before setup.exe, yet the text expected is "(setup.exe, setup.msi)".
    const Row rows[] = {
        {"one exe among other files", {"readme.txt", "Fennic_0.3.2_x64-setup.exe", "lib/"}, "Fennic_0.3.2_x64-setup.exe", ""},
        {"one msi", {"Fennic_0.3.2_x64_en-US.msi", "notes.md"}, "Fennic_0.3.2_x64_en-US.msi", ""},
        {"upper-case extension", {"SETUP.EXE"}, "SETUP.EXE", ""},
        {"nested installers do not count", {"sub/", "sub/setup.exe", "setup.exe"}, "setup.exe", ""},
        {"only nested", {"sub/", "sub/setup.exe", "readme.txt"}, "", "holds no .exe or .msi installer"},
        {"a folder named like one", {"setup.exe/", "setup.exe/x.txt"}, "", "holds no .exe or .msi installer"},
        {"empty", {}, "", "holds no .exe or .msi installer"},
        {"two executables", {"a.exe", "b.exe"}, "", "more than one installer at its top level (a.exe, b.exe)"},
        {"an exe and an msi", {"setup.msi", "setup.exe"}, "", "(setup.exe, setup.msi)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        // Files are made in list order, so a row names "sub/" ahead of "sub/setup.exe" to have the
        // folder there before the file.
        for (const auto& f : row.files) {
            if (f.back() == '/') {
                fs::create_directories(dir / f);
            } else {
                // One byte is enough because the choice here goes by name and place alone. Whether
                // the content fits the extension is tested through prepare_windows_install below.
                test::write_file(dir / f, "x");
            }
        }
        auto found = find_installer(dir.path());
        if (row.found.empty()) {
            ASSERT_FALSE(found.ok());
            EXPECT_NE(found.error().find(row.error_part), std::string::npos) << found.error();
        } else {
            ASSERT_TRUE(found.ok()) << found.error();
            EXPECT_EQ(*found, dir / row.found);
        }
    }
}

// The program's own arguments, with the blanks and quotes that need care.
const std::vector<std::string> kArgs = {"--flag", "two words", "say \"hi\""};

// Runs the whole preparation on real files, then compares the plan with command lines written out
// by hand, so that a quoting mistake cannot hide in both the code and the expectation.
TEST(PrepareWindowsInstallTest, PutsTheInstallerInItsFolderAndPlansItsCommandLine) {
    struct Row {
        const char* name;
        std::vector<ZipItem> zip;  // empty: the update is `bare`
        std::string bare;
        InstallMode mode;
        InstallerKind kind;
        std::string installer_name;
        std::string installer_bytes;
    };
    const Row rows[] = {
        {"bare NSIS installer, passive", {}, kExe, InstallMode::Passive, InstallerKind::Nsis, "update-installer.exe", kExe},
        {"bare NSIS installer, quiet", {}, kExe, InstallMode::Quiet, InstallerKind::Nsis, "update-installer.exe", kExe},
        {"bare MSI package, basic UI", {}, kMsi, InstallMode::BasicUi, InstallerKind::Msi, "update-installer.msi", kMsi},
        {"zip with an NSIS installer",
         {{Kind::File, "notes.txt", "notes", 0644}, {Kind::File, "Fennic_0.3.2_x64-setup.exe", kExe, 0755}},
         "", InstallMode::Passive, InstallerKind::Nsis, "Fennic_0.3.2_x64-setup.exe", kExe},
        {"zip with an MSI package",
         {{Kind::Directory, "docs/", "", 0755}, {Kind::File, "Fennic.msi", kMsi, 0644}},
         "", InstallMode::Quiet, InstallerKind::Msi, "Fennic.msi", kMsi},
    };
    // Both tables are indexed by the numeric value of InstallMode: basic UI at 0, quiet at 1,
    // passive at 2. Reordering the enum or adding a mode means changing both, or the lookup below
    // takes the wrong switches or reads past the end.
    const std::vector<std::string> nsis_mode[] = {{}, {"/S", "/R"}, {"/P", "/R"}};
    const char* msi_mode[] = {"/qb+", "/quiet", "/passive"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        WindowsInstall install;
        install.update_file = dir / "update.bin";
        if (row.zip.empty()) {
            test::write_file(install.update_file, row.bare);
        } else {
            test::write_zip(install.update_file, row.zip);
        }
        install.folder = dir / "installer";
        // The folder exists before the call and is separate from the download, which lies one
        // level up.
        fs::create_directory(install.folder);
        install.mode = row.mode;
        install.args = kArgs;
        // A fixed value makes the expected msiexec.exe path the same on every machine that runs
        // the test.
        install.systemroot = "C:\\Windows";

        auto start = prepare_windows_install(install);
        ASSERT_TRUE(start.ok()) << start.error();
        EXPECT_EQ(start->kind, row.kind);
        // make_preferred turns slashes into backslashes on Windows and changes nothing elsewhere,
        // so the comparison holds on both.
        EXPECT_EQ(start->installer, (install.folder / row.installer_name).make_preferred());
        EXPECT_EQ(test::read_file(start->installer), row.installer_bytes);
        // The download itself stays where it was.
        EXPECT_TRUE(fs::exists(install.update_file));

        const auto mode_index = static_cast<std::size_t>(row.mode);
        if (row.kind == InstallerKind::Nsis) {
            EXPECT_EQ(start->program, start->installer);
            std::string expected;
            // Each switch brings its own trailing blank, so a mode without switches adds nothing.
            // Passive gives "/P /R " and the line goes on with "/UPDATE /ARGS"; the program's own
            // arguments come last, after /ARGS.
            for (const auto& a : nsis_mode[mode_index]) expected += a + " ";
            expected += "/UPDATE /ARGS --flag \"two words\" \"say \\\"hi\\\"\"";
            EXPECT_EQ(start->parameters, expected);
        } else {
            EXPECT_EQ(utf8_of(start->program), "C:\\Windows\\System32\\msiexec.exe");
            // The program's arguments are quoted twice here. First each is quoted for a command
            // line, so say "hi" becomes "say \"hi\"". Then the joined text becomes one quoted
            // property value in which every quote is doubled, giving ""say \""hi\"""" and one more
            // quote to close the value.
            EXPECT_EQ(start->parameters, "/i " + sys::quote_windows_argument(utf8_of(start->installer)) + " " +
                                             msi_mode[mode_index] +
                                             " /promptrestart AUTOLAUNCHAPP=True "
                                             "LAUNCHAPPARGS=\"--flag \"\"two words\"\" \"\"say \\\"\"hi\\\"\"\"\"\"");
        }
    }
}

// Mode and arguments keep their defaults, since each refusal here comes from the update's content.
TEST(PrepareWindowsInstallTest, RefusesWhatHoldsNoUsableInstaller) {
    struct Row {
        const char* name;
        std::vector<ZipItem> zip;
        std::string bare;
        std::string error_part;
    };
    // Name and content must agree: an .exe holding plain text and an .msi holding executable bytes
    // are both refused. In the last row setup.exe is valid by itself, so the refusal can only come
    // from the entry beside it.
    const Row rows[] = {
        {"neither zip, executable nor package", {}, "#!/bin/sh\n", "invalid updater binary format"},
        {"empty file", {}, "", "invalid updater binary format"},
        {"zip without an installer", {{Kind::File, "fennic", "ELF", 0755}}, "", "holds no .exe or .msi installer"},
        {"zip with two installers",
         {{Kind::File, "a.exe", kExe, 0755}, {Kind::File, "b.msi", kMsi, 0644}}, "", "more than one installer"},
        {"exe that is no executable", {{Kind::File, "setup.exe", "just text", 0644}}, "", "setup.exe in the update archive is no executable"},
        {"msi that is an executable", {{Kind::File, "setup.msi", kExe, 0644}}, "", "setup.msi in the update archive is no MSI package"},
        {"zip entry leaving the folder",
         {{Kind::File, "setup.exe", kExe, 0755}, {Kind::File, "../evil.exe", kExe, 0755}}, "", "../evil.exe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        WindowsInstall install;
        install.update_file = dir / "update.bin";
        // The "empty file" row has neither zip items nor bytes, so it takes this branch and writes
        // an update of length zero.
        if (row.zip.empty()) {
            test::write_file(install.update_file, row.bare);
        } else {
            test::write_zip(install.update_file, row.zip);
        }
        install.folder = dir / "installer";
        fs::create_directory(install.folder);
        auto start = prepare_windows_install(install);
        ASSERT_FALSE(start.ok());
        EXPECT_NE(start.error().find(row.error_part), std::string::npos) << start.error();
        // From dir/installer, the entry "../evil.exe" would land exactly here. An error alone
        // would not show that nothing was written outside the folder before the refusal.
        EXPECT_FALSE(fs::exists(dir / "evil.exe"));
    }
}

}  // namespace
}  // namespace fennic::update
