// Installing an update on Linux: unpacking beside the bundle with its entry
// checks, and the detached helper that swaps the folders and starts the new
// program.
#include "update/linux_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/file_tree.h"
#include "support/linux/immutable_file.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "sys/linux/proc_files.h"

namespace fennic::update {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;
using Kind = ZipItem::Kind;

// The smallest bundle that passes the entry checks, with links that are legal and must stay so.
// `.next/standalone/static` points to `.next/static`, which is inside the bundle although no entry
// creates it, so a link's target need not be there. Tests append one bad entry to this list, which
// leaves that entry as the sole reason for a refusal.
std::vector<ZipItem> good_bundle(const std::string& exe_content) {
    return {
        {Kind::File, "fennic", exe_content, 0755},
        {Kind::Directory, "runtime/", "", 0755},
        {Kind::File, "runtime/node/node", "node", 0755},
        {Kind::File, ".next/standalone/server.js", "// server", 0644},
        {Kind::Symlink, ".next/standalone/static", "../static", 0777},
        // A library's chain of links, each ending at the next.
        {Kind::Symlink, "runtime/lib/libx.so", "libx.so.1", 0777},
        {Kind::Symlink, "runtime/lib/libx.so.1", "libx.so.1.2", 0777},
        {Kind::File, "runtime/lib/libx.so.1.2", "lib", 0644},
        {Kind::File, "version.txt", "new", 0644},
    };
}

// Gives each test its own temporary folder holding `apps/fennic-bundle`, the installed copy.
// Downloads are written beside `apps`, not in it, so a listing of `apps` shows just what the
// installer did. An unpacked folder lands in `apps` as well, two levels below the temporary
// folder, and the escaping entries count their `..` steps from there.
class LinuxInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(apps / "fennic-bundle");
        test::write_file(apps / "fennic-bundle" / "fennic", "old");
        test::write_file(apps / "fennic-bundle" / "version.txt", "old");
    }

    // Builds the request with defaults that suit tests which stop after preparing. Process 1 is a
    // mere placeholder there, as no helper is started to wait for it; the helper test puts in the
    // pid of a real child instead.
    LinuxInstall install_of(const fs::path& file) {
        LinuxInstall install;
        install.update_file = file;
        install.bundle = apps / "fennic-bundle";
        install.working_dir = dir.path();
        install.args = {"--one", "two words"};
        install.pid = 1;
        return install;
    }

    // Everything in the apps folder, to see that a refusal changed nothing.
    std::vector<std::string> apps_listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(apps)) names.push_back(e.path().string());
        // Directory iteration has no fixed order, so two listings of the same tree compare equal
        // only after sorting.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must be declared before `apps`, whose initializer uses it; members are initialized in
    // declaration order.
    test::TempDir dir;
    fs::path apps = dir / "apps";
};

TEST_F(LinuxInstallTest, UnpacksBesideTheBundle) {
    const auto zip = dir / "update.zip";
    test::write_zip(zip, good_bundle("#!/bin/sh\n"));
    // Preparing does all the checking and unpacking but no swap; its plan carries the paths the
    // helper needs later.
    auto plan = prepare_linux_install(install_of(zip));
    ASSERT_TRUE(plan.ok()) << plan.error();
    // The plan holds resolved paths, so the expected side is resolved too; otherwise a temporary
    // folder reached through a link would fail the comparison.
    EXPECT_EQ(plan->bundle, fs::canonical(apps / "fennic-bundle"));
    // Both the new and the set-aside folder are placed next to the bundle. Siblings normally share
    // a filesystem, which a plain folder rename needs.
    EXPECT_EQ(plan->staged.parent_path(), fs::canonical(apps));
    EXPECT_EQ(plan->retired.parent_path(), fs::canonical(apps));
    EXPECT_EQ(test::read_file(plan->staged / "version.txt"), "new");
    EXPECT_EQ(test::read_file(plan->staged / "runtime/node/node"), "node");
    EXPECT_EQ(fs::read_symlink(plan->staged / ".next/standalone/static"), "../static");
    // Reading `libx.so` follows it to `libx.so.1` and on to `libx.so.1.2`, so getting "lib" shows
    // that both links and the file were unpacked with their names intact.
    EXPECT_EQ(test::read_file(plan->staged / "runtime/lib/libx.so"), "lib");
    // The mode 0755 stored in the zip has to survive unpacking, or the new program could not be
    // started.
    EXPECT_NE(fs::status(plan->staged / "fennic").permissions() & fs::perms::owner_exec, fs::perms::none);
    // The running bundle is untouched until the helper swaps.
    EXPECT_EQ(test::read_file(apps / "fennic-bundle" / "version.txt"), "old");
    EXPECT_EQ(plan->args, (std::vector<std::string>{"--one", "two words"}));
}

TEST_F(LinuxInstallTest, RefusalsChangeNothing) {
    // The target the escaping rows aim at. From the unpacked folder `../../escaped` climbs to
    // `apps` and then to the temporary folder, and `runtime/out` needs one more `..` because it
    // starts a level deeper.
    const auto outside = dir / "escaped";
    struct Row {
        const char* what;
        std::string content;                 // the downloaded file, when no zip
        std::vector<ZipItem> items;          // a zip of these, when given
        // Compared as a prefix, since the absolute entry's path depends on the temporary folder
        // and is different on each run.
        const char* error_start;
    };
    // Takes the list by value, so every row gets its own copy of the good bundle plus one extra
    // entry.
    auto with = [](std::vector<ZipItem> items, ZipItem extra) {
        items.push_back(std::move(extra));
        return items;
    };
    const Row rows[] = {
        {"escaping entry", "", with(good_bundle("x"), {Kind::File, "../../escaped", "gotcha", 0644}),
         "unsafe entry in the update archive: ../../escaped"},
        {"absolute entry", "", with(good_bundle("x"), {Kind::File, outside.string(), "gotcha", 0644}),
         "unsafe entry in the update archive: /"},
        {"link out", "", with(good_bundle("x"), {Kind::Symlink, "runtime/out", "../../../escaped", 0777}),
         "unsafe entry in the update archive: runtime/out"},
        {"absolute link", "", with(good_bundle("x"), {Kind::Symlink, "etc", "/etc", 0777}),
         "unsafe entry in the update archive: etc"},
        {"no executable", "", {{Kind::File, "version.txt", "new", 0644}},
         "cannot install the update: the archive holds no executable `fennic`"},
        {"executable not executable", "", {{Kind::File, "fennic", "x", 0644}},
         "cannot install the update: the archive holds no executable `fennic`"},
        {"nsis installer", "MZ\x90\x00 an NSIS installer", {}, "cannot install the update: an NSIS installer runs only on Windows"},
        {"msi package", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi", 12), {},
         "cannot install the update: an MSI package runs only on Windows"},
        {"unknown format", "#!/bin/sh\n", {}, "invalid updater binary format"},
    };
    // Taken once before the loop, so anything a refused row leaves behind also fails the rows
    // after it. The listing holds names, not contents.
    const auto before = apps_listing();
    for (const auto& row : rows) {
        const auto file = dir / "download.bin";
        // An empty item list marks a row whose download is not a zip; its raw content is written
        // instead, and the kind of file has to be told from those bytes because the name is the
        // same for every row.
        if (row.items.empty()) {
            test::write_file(file, row.content);
        } else {
            // The rows share one path, so the previous download is removed and the zip starts from
            // nothing.
            fs::remove(file);
            test::write_zip(file, row.items);
        }
        auto plan = prepare_linux_install(install_of(file));
        ASSERT_FALSE(plan.ok()) << row.what;
        EXPECT_TRUE(plan.error().starts_with(row.error_start)) << row.what << ": " << plan.error();
        EXPECT_EQ(apps_listing(), before) << row.what;
        EXPECT_FALSE(fs::exists(outside)) << row.what;
        EXPECT_FALSE(fs::exists(dir / "escaped")) << row.what;
    }
}

// Links that each stay inside when their targets are read as text, but
// lead out of the unpacked folder through links made before or after them.
// The unpacked folder sits two levels below the test folder, so each chain
// ends at the test folder's "secret".
TEST_F(LinuxInstallTest, LinkChainsOutOfTheFolderAreRefused) {
    // The file the chains lead to when followed for real. It exists, so a link that got through
    // would resolve to something readable and not just dangle.
    test::write_file(dir / "secret", "not for the update");
    struct Row {
        const char* what;
        std::vector<ZipItem> links;
        const char* refused;  // the entry the error names
    };
    // In the first row `self/self/../../secret` reads as text like `secret` inside the folder.
    // Followed for real, `self` is the folder itself, so both `self` steps go nowhere and the two
    // `..` climb to `apps` and then to the test folder. In the fourth row `runtime/esc` is
    // harmless until `b` exists, so the error names `b`. The last row would land inside, yet
    // writing through a link is refused as well.
    const Row rows[] = {
        {"through a link to its own folder",
         {{Kind::Symlink, "self", ".", 0777}, {Kind::Symlink, "esc", "self/self/../../secret", 0777}}, "esc"},
        {"from a subfolder through a link to the top",
         {{Kind::Symlink, "self", ".", 0777}, {Kind::Symlink, "runtime/plugin.so", "../self/self/../../secret", 0777}},
         "runtime/plugin.so"},
        {"through a link that climbs",
         {{Kind::Symlink, "runtime/up", "..", 0777}, {Kind::Symlink, "esc", "runtime/up/runtime/up/../../secret", 0777}},
         "esc"},
        {"a later link on an earlier target's way",
         {{Kind::Symlink, "runtime/esc", "../b/b/../../secret", 0777}, {Kind::Symlink, "b", ".", 0777}}, "b"},
        {"a file behind a link",
         {{Kind::Symlink, "self", ".", 0777}, {Kind::File, "self/fennic", "x", 0755}}, "self/fennic"},
    };
    const auto before = apps_listing();
    for (const auto& row : rows) {
        // Names the row in every failure below, including those that print only two values.
        SCOPED_TRACE(row.what);
        auto items = good_bundle("x");
        items.insert(items.end(), row.links.begin(), row.links.end());
        const auto file = dir / "download.zip";
        fs::remove(file);
        test::write_zip(file, items);
        auto plan = prepare_linux_install(install_of(file));
        // A wrongly accepted row is recorded without ending the test. Its unpacked folder must go
        // before the next row, or that row's listing would differ from `before` and fail for no
        // reason of its own.
        if (plan.ok()) {
            ADD_FAILURE() << "accepted";
            fs::remove_all(plan->staged);
            continue;
        }
        // The opening bracket after the name pins the whole entry name: without it an expected `b`
        // would also match any longer name that begins with b.
        EXPECT_TRUE(plan.error().starts_with(std::string("unsafe entry in the update archive: ") + row.refused + " ("))
            << plan.error();
        EXPECT_EQ(apps_listing(), before);
        EXPECT_EQ(test::read_file(apps / "fennic-bundle" / "version.txt"), "old");
    }
}

// A copy from the .deb is the package manager's, even where its folder can
// be written (root): the request is refused with the reason and nothing is
// unpacked.
TEST_F(LinuxInstallTest, PackageManagersCopyNeverReplacesItself) {
    // The marker file alone makes this copy the package manager's; the zip is a good one, so
    // nothing else can cause the refusal. It is written before the listing is taken and so belongs
    // to the expected state.
    test::write_file(apps / "fennic-bundle" / kPackageManagerMarker, "deb\n");
    const auto zip = dir / "update.zip";
    test::write_zip(zip, good_bundle("#!/bin/sh\n"));
    const auto before = apps_listing();
    auto plan = prepare_linux_install(install_of(zip));
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), "cannot install the update: " + fs::canonical(apps / "fennic-bundle").string() +
                                " was installed by the system's package manager; update it with the package manager");
    EXPECT_EQ(apps_listing(), before);
}

TEST_F(LinuxInstallTest, BundleFolderThatCannotBeWritten) {
    const auto zip = dir / "update.zip";
    test::write_zip(zip, good_bundle("x"));
    // Clearing the write permission would not stop root, whom the immutable flag does stop, so the
    // test also means something when run as root.
    test::ImmutableFile lock(apps);
    // Setting the flag takes a privilege and a filesystem that supports it. Where either is
    // lacking the test is skipped, since the folder would still be writable.
    if (auto error = lock.hold()) GTEST_SKIP() << "cannot make the folder immutable: " << *error;
    const auto before = apps_listing();
    auto plan = prepare_linux_install(install_of(zip));
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), "cannot install the update: " + fs::canonical(apps / "fennic-bundle").string() +
                                " (the folder cannot be written)");
    EXPECT_EQ(apps_listing(), before);
}

// The helper for real: it waits for the old program, swaps the folders and
// starts the new executable (here a copy of sleep) with the arguments in the
// working folder, then removes the old folder.
TEST_F(LinuxInstallTest, HelperSwapsAndStartsTheNewProgram) {
    // A real binary is needed, not a script: for a script the process's executable would be the
    // interpreter, and the search by path below would never match. Sleep also stays alive long
    // enough to be inspected.
    std::ifstream sleep_binary("/bin/sleep", std::ios::binary);
    const std::string sleep_bytes((std::istreambuf_iterator<char>(sleep_binary)), std::istreambuf_iterator<char>());
    const auto zip = dir / "update.zip";
    test::write_zip(zip, good_bundle(sleep_bytes));

    // Stands in for the running program and outlives the checks made before it is killed.
    test::ChildProcess old_program("/bin/sleep", {"60"}, {});
    auto install = install_of(zip);
    // Serves twice: it keeps the new sleep running for 45 seconds and is the argument looked for
    // on its command line.
    install.args = {"45"};
    install.pid = old_program.pid();
    // A folder of its own, so that the check at the end cannot pass just because the program
    // inherited the test's working folder.
    fs::create_directories(dir / "cwd");
    install.working_dir = dir / "cwd";
    auto plan = prepare_linux_install(install);
    ASSERT_TRUE(plan.ok()) << plan.error();
    ASSERT_TRUE(start_swap_helper(*plan).ok());

    // While the old program runs nothing moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The bundle still reads "old" after 700 ms because the helper is waiting for the pid it was
    // given. A swap made too early would show here.
    EXPECT_EQ(test::read_file(apps / "fennic-bundle" / "version.txt"), "old");
    old_program.send_signal(SIGKILL);
    // The exit is confirmed first, so the 20 seconds below measure the helper alone.
    ASSERT_TRUE(old_program.wait_for_exit(std::chrono::seconds(5)).has_value());

    const auto exe = fs::canonical(apps / "fennic-bundle").string() + "/fennic";
    pid_t started = -1;
    // The helper is detached and hands back no pid for the program it starts, so the new process
    // is found by its executable's path. The old folder is removed after the start, so the poll
    // goes on until both have happened.
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (const auto& stat : sys::proc::read_all_stats()) {
                const auto program = sys::proc::executable(stat.pid);
                if (program && program->string() == exe) {
                    started = stat.pid;
                    return !fs::exists(plan->retired);
                }
            }
            return false;
        },
        std::chrono::seconds(20)))
        << "the new program did not start, or the old folder stayed";
    EXPECT_EQ(test::read_file(apps / "fennic-bundle" / "version.txt"), "new");
    // The unpacked folder became the bundle by being moved, so nothing may remain under its former
    // name.
    EXPECT_FALSE(fs::exists(plan->staged));
    // The first argument is the full path inside the bundle, followed by the arguments from the
    // request.
    EXPECT_EQ(sys::proc::command_line(started), (std::vector<std::string>{exe, "45"}));
    EXPECT_EQ(sys::proc::working_folder(started), dir / "cwd");
    ::kill(started, SIGKILL);
}

}  // namespace
}  // namespace fennic::update
