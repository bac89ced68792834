// Installing an update on Linux: unpacking beside the bundle with its entry
// checks, and the detached helper that swaps the folders and starts the new
// program.
#include "update/linux_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/file_tree.h"
#include "support/linux/immutable_file.h"
#include "support/linux/processes.h"
#include "support/linux/reaping.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "sys/linux/proc_files.h"
#include "update/swap_lock.h"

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
    auto plan = prepare_linux_install(install_of(zip));
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->bundle, fs::canonical(apps / "fennic-bundle"));
    EXPECT_EQ(plan->staged.parent_path(), fs::canonical(apps));
    EXPECT_TRUE(plan->staged.filename().string().starts_with(".fennic-bundle.update-")) << plan->staged;
    EXPECT_EQ(test::read_file(plan->staged / "version.txt"), "new");
    EXPECT_EQ(test::read_file(plan->staged / "runtime/node/node"), "node");
    EXPECT_EQ(fs::read_symlink(plan->staged / ".next/standalone/static"), "../static");
    EXPECT_EQ(test::read_file(plan->staged / "runtime/lib/libx.so"), "lib");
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

// The helper for real: the program itself in its helper mode, an old
// program (sleep) that it waits for, and bundles whose program is the stand-in
// (probe/swap_stand_in.cpp) acting the part written beside it.
class SwapHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& p : {apps, tmp, cwd}) fs::create_directories(p);
        env.set("TMPDIR", tmp.string());
        env.set("STAND_IN_LOG", stand_in_log.string());
        env.set("STAND_IN_GO", go_file.string());
        make_bundle(bundle, "old");
        old_listing = listing_of(bundle);
    }

    void TearDown() override {
        // The helper and every stand-in that logged a start are ended by id
        // and collected (they are this test's children, or adopted).
        std::vector<pid_t> pids;
        if (const auto helper = helper_pid()) pids.push_back(*helper);
        for (const auto& entry : stand_in_entries()) {
            if (entry["event"] == "started") pids.push_back(entry["pid"].get<pid_t>());
        }
        for (const pid_t pid : pids) end_and_collect(pid);
    }

    static void end_and_collect(pid_t pid) {
        ::kill(pid, SIGKILL);
        test::wait_until([pid] { return ::waitpid(pid, nullptr, WNOHANG) != 0; }, std::chrono::seconds(10));
    }

    static std::string stand_in_bytes() {
        std::ifstream in(FENNIC_SWAP_STAND_IN, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // A whole bundle: the program, its part, the runtime and the server.
    static std::vector<ZipItem> bundle_items(const std::string& part, const std::string& version) {
        return {
            {Kind::File, "fennic", stand_in_bytes(), 0755},
            {Kind::File, "part", part, 0644},
            {Kind::File, "runtime/node/node", "node " + version, 0755},
            {Kind::File, ".next/standalone/server.js", "// server " + version, 0644},
            {Kind::File, "version.txt", version, 0644},
        };
    }

    static void make_bundle(const fs::path& folder, const std::string& part) {
        for (const auto& item : bundle_items(part, "old")) {
            fs::create_directories((folder / item.path).parent_path());
            test::write_file(folder / item.path, item.content);
            fs::permissions(folder / item.path, static_cast<fs::perms>(item.mode));
        }
    }

    // What a file holds, short enough to print: its size and a hash.
    static std::string digest(const std::string& content) {
        return std::to_string(content.size()) + ":" + std::to_string(std::hash<std::string>{}(content));
    }

    // Every file under the folder with its content, the swap lock left out.
    static std::map<std::string, std::string> listing_of(const fs::path& folder) {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
            if (e.is_regular_file() && e.path().filename() != kSwapLockName) {
                files[fs::relative(e.path(), folder).string()] = digest(test::read_file(e.path()));
            }
        }
        return files;
    }

    std::map<std::string, std::string> new_listing(const std::string& part) {
        std::map<std::string, std::string> files;
        for (const auto& item : bundle_items(part, "new")) files[item.path] = digest(item.content);
        return files;
    }

    // Prepares the install of a bundle acting `part`, with the old program
    // running, and starts the helper.
    void start_old_program() {
        old_program = std::make_unique<test::ChildProcess>("/bin/sleep", std::vector<std::string>{"120"},
                                                           test::EnvList{});
    }

    // With the old program started when it is not yet.
    void start_swap(const std::string& part, std::optional<std::chrono::milliseconds> come_up_limit = std::nullopt) {
        fs::remove(zip);
        test::write_zip(zip, bundle_items(part, "new"));
        if (!old_program) start_old_program();
        LinuxInstall install;
        install.update_file = zip;
        install.bundle = bundle;
        install.working_dir = cwd;
        install.args = {"--one", "two words"};
        install.pid = old_program->pid();
        install.helper = FENNIC_EXECUTABLE;
        auto prepared = prepare_linux_install(install);
        ASSERT_TRUE(prepared.ok()) << prepared.error();
        plan = *prepared;
        if (come_up_limit) plan.come_up_limit = *come_up_limit;
        auto started = start_swap_helper(plan);
        ASSERT_TRUE(started.ok()) << started.error();
        ASSERT_TRUE(helper_pid().has_value());
    }

    void end_old_program() {
        old_program->send_signal(SIGKILL);
        ASSERT_TRUE(old_program->wait_for_exit(std::chrono::seconds(10)).has_value());
        old_program.reset();
    }

    // The helper: this test's child that is neither the old program nor a
    // program of a bundle.
    std::optional<pid_t> helper_pid() const {
        for (const pid_t pid : test::child_pids(::getpid())) {
            if (old_program && pid == old_program->pid()) continue;
            const auto stat = sys::proc::read_stat(pid);
            if (!stat || stat->state == 'Z') continue;
            const auto exe = sys::proc::executable(pid);
            if (exe && exe->string().starts_with(fs::canonical(apps).string())) continue;
            return pid;
        }
        return std::nullopt;
    }

    // Waits for the helper to end and collects it (this test is its parent).
    bool helper_ended(std::chrono::seconds limit) {
        const auto pid = helper_pid();
        if (!pid) return true;
        return test::wait_until([&] { return ::waitpid(*pid, nullptr, WNOHANG) == *pid; }, limit);
    }

    std::vector<nlohmann::json> stand_in_entries() const {
        std::vector<nlohmann::json> entries;
        std::ifstream in(stand_in_log);
        for (std::string line; std::getline(in, line);) entries.push_back(nlohmann::json::parse(line));
        return entries;
    }

    std::vector<std::string> startup_lines() const {
        std::vector<std::string> lines;
        std::ifstream in(tmp / "fennic-moxtel-startup.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::set<std::string> apps_names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(apps)) names.insert(e.path().filename().string());
        return names;
    }

    test::TempDir dir;
    fs::path apps = dir / "apps";
    fs::path bundle = apps / "bundle";
    fs::path tmp = dir / "tmp";
    fs::path cwd = dir / "cwd";
    fs::path zip = dir / "update.zip";
    fs::path stand_in_log = dir / "stand-in.log";
    fs::path go_file = dir / "go";
    test::ScopedEnv env;
    test::AdoptOrphans adopt;
    std::map<std::string, std::string> old_listing;
    std::unique_ptr<test::ChildProcess> old_program;
    SwapPlan plan;
};

struct SwapOutcome {
    const char* name;
    const char* part;                                   // of the new version
    std::optional<std::chrono::milliseconds> come_up_limit;
    bool installed;                                     // else rolled back
    const char* log_line;                               // the helper's one line, if any
};

class SwapOutcomes : public SwapHelperTest, public ::testing::WithParamInterface<SwapOutcome> {};

// The new version stays when it comes up; one that ends first, or does not
// come up in time, is rolled back and the old program starts again with the
// same arguments in the same folder.
TEST_P(SwapOutcomes, TheBundleHoldsTheVersionThatCameUp) {
    const auto& row = GetParam();
    start_swap(row.part, row.come_up_limit);
    // While the old program runs nothing moves.
    EXPECT_EQ(listing_of(bundle), old_listing);
    end_old_program();
    ASSERT_TRUE(helper_ended(std::chrono::seconds(60)));

    EXPECT_EQ(listing_of(bundle), row.installed ? new_listing(row.part) : old_listing);
    // Nothing is left beside the bundle, nor of the helper in the temporary folder.
    EXPECT_EQ(apps_names(), std::set<std::string>{"bundle"});
    EXPECT_FALSE(fs::exists(bundle / kSwapLockName));
    std::set<std::string> temp_names;
    for (const auto& e : fs::directory_iterator(tmp)) temp_names.insert(e.path().filename().string());
    EXPECT_TRUE(temp_names.empty() || temp_names == std::set<std::string>{"fennic-moxtel-startup.log"})
        << testing::PrintToString(temp_names);

    const auto entries = stand_in_entries();
    std::vector<nlohmann::json> starts;
    for (const auto& e : entries) {
        if (e["event"] == "started") starts.push_back(e);
    }
    ASSERT_EQ(starts.size(), row.installed ? 1u : 2u) << testing::PrintToString(entries);
    EXPECT_EQ(starts[0]["part"], row.part);
    EXPECT_TRUE(starts[0]["cameUpFile"].is_string());
    for (const auto& start : starts) {
        EXPECT_EQ(start["args"], (nlohmann::json{"--one", "two words"}));
        EXPECT_EQ(start["cwd"], cwd.string());
    }
    if (!row.installed) {
        EXPECT_EQ(starts[1]["part"], "old");
        EXPECT_TRUE(starts[1]["cameUpFile"].is_null());
        // The new version that never came up does not run on.
        EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(starts[0]["pid"].get<pid_t>()); },
                                     std::chrono::seconds(10)));
    }
    const auto lines = startup_lines();
    if (row.log_line == nullptr) {
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    } else {
        EXPECT_EQ(lines, std::vector<std::string>{row.log_line});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Helper, SwapOutcomes,
    ::testing::Values(
        SwapOutcome{"ComesUp", "up", std::nullopt, true, nullptr},
        SwapOutcome{"EndsAtOnce", "exit", std::nullopt, false,
                    "update rolled back: the new version ended before its page loaded (exit code: 3)"},
        SwapOutcome{"NeverComesUp", "run", std::chrono::milliseconds(300), false,
                    "update rolled back: the new version did not show its page within 300 ms"}),
    [](const auto& row) { return std::string(row.param.name); });

// A name an old helper would have retired the bundle to (it held the old
// program's id, known to anyone), planted beforehand as a folder or as a
// link, is neither used nor followed: the swap goes through and the entry
// stays as it was.
TEST_F(SwapHelperTest, APlantedRetiredNameIsNotUsed) {
    const auto outside = dir / "outside";
    fs::create_directories(outside);
    test::write_file(outside / "keep.txt", "keep");
    for (const bool as_link : {false, true}) {
        SCOPED_TRACE(as_link ? "a link" : "a folder");
        fs::remove_all(bundle);
        make_bundle(bundle, "old");
        fs::remove(stand_in_log);
        start_old_program();
        const auto planted = apps / (".bundle.old-" + std::to_string(old_program->pid()));
        if (as_link) {
            fs::create_directory_symlink(outside, planted);
        } else {
            fs::create_directories(planted);
            test::write_file(planted / "planted.txt", "planted");
        }
        start_swap("up");
        end_old_program();
        ASSERT_TRUE(helper_ended(std::chrono::seconds(60)));
        EXPECT_EQ(listing_of(bundle), new_listing("up"));
        EXPECT_EQ(listing_of(outside), (std::map<std::string, std::string>{{"keep.txt", digest("keep")}}));
        EXPECT_EQ(apps_names(), (std::set<std::string>{"bundle", planted.filename().string()}));
        if (as_link) {
            EXPECT_EQ(fs::read_symlink(planted), outside);
        } else {
            EXPECT_EQ(test::read_file(planted / "planted.txt"), "planted");
        }
        fs::remove_all(planted);
        for (const auto& entry : stand_in_entries()) end_and_collect(entry["pid"].get<pid_t>());
    }
}

// While a helper holds the swap lock, another install of the same bundle is
// refused and changes nothing.
TEST_F(SwapHelperTest, ASecondInstallDuringASwapIsRefused) {
    start_swap("up");
    const auto before = apps_names();
    LinuxInstall again;
    again.update_file = zip;
    again.bundle = bundle;
    again.working_dir = cwd;
    again.pid = ::getpid();
    again.helper = FENNIC_EXECUTABLE;
    auto refused = prepare_linux_install(again);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "cannot install the update: another update of " + fs::canonical(bundle).string() + " is being installed");
    EXPECT_EQ(apps_names(), before);
    end_old_program();
    ASSERT_TRUE(helper_ended(std::chrono::seconds(60)));
    EXPECT_EQ(listing_of(bundle), new_listing("up"));
}

struct SwapFailure {
    const char* name;
    void (*spoil)(const SwapPlan& plan);  // while the old program still runs
    const char* log_start;                // of the helper's one line
};

class SwapFailures : public SwapHelperTest, public ::testing::WithParamInterface<SwapFailure> {};

// Once the old program has ended, a swap that cannot go on for any reason
// leaves the old version under the bundle's name and starts the old program
// again, with its arguments in its folder; the startup log says why.
TEST_P(SwapFailures, TheOldProgramStartsAgain) {
    const auto& row = GetParam();
    start_swap("up");
    row.spoil(plan);
    end_old_program();
    ASSERT_TRUE(helper_ended(std::chrono::seconds(60)));

    EXPECT_EQ(listing_of(bundle), old_listing);
    EXPECT_EQ(apps_names(), std::set<std::string>{"bundle"});
    EXPECT_FALSE(fs::exists(bundle / kSwapLockName));
    ASSERT_TRUE(test::wait_until([&] { return !stand_in_entries().empty(); }, std::chrono::seconds(30)))
        << "the old program was not started again";
    const auto entries = stand_in_entries();
    ASSERT_EQ(entries.size(), 1u) << testing::PrintToString(entries);
    EXPECT_EQ(entries[0]["event"], "started");
    EXPECT_EQ(entries[0]["part"], "old");
    EXPECT_EQ(entries[0]["args"], (nlohmann::json{"--one", "two words"}));
    EXPECT_EQ(entries[0]["cwd"], cwd.string());
    EXPECT_TRUE(entries[0]["cameUpFile"].is_null());
    const auto lines = startup_lines();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with(row.log_start)) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Helper, SwapFailures,
    ::testing::Values(
        SwapFailure{"TheNewFolderIsGone", [](const SwapPlan& plan) { fs::remove_all(plan.staged); },
                    "update not installed: cannot exchange "},
        SwapFailure{"TheNewProgramCannotStart",
                    [](const SwapPlan& plan) {
                        fs::permissions(plan.staged / plan.executable_name, static_cast<fs::perms>(0644));
                    },
                    "update rolled back: the new version could not be started: "}),
    [](const auto& row) { return std::string(row.param.name); });

enum class KillPoint { HoldingTheLock, FirstChangeBesideTheBundle, NewVersionStarted, NewVersionCameUp };

class HelperKilled : public SwapHelperTest, public ::testing::WithParamInterface<KillPoint> {
protected:
    std::vector<nlohmann::json> entries_named(const std::string& event) const {
        std::vector<nlohmann::json> found;
        for (const auto& e : stand_in_entries()) {
            if (e["event"] == event) found.push_back(e);
        }
        return found;
    }
};

// Wherever the helper dies, the bundle's name holds one whole bundle, and
// the next install can go ahead.
TEST_P(HelperKilled, TheBundleStaysWhole) {
    start_swap("up-later");
    const auto helper = helper_pid();
    ASSERT_TRUE(helper.has_value());
    const auto kill_helper = [&] {
        ::kill(*helper, SIGKILL);
        ASSERT_TRUE(test::wait_until([&] { return ::waitpid(*helper, nullptr, WNOHANG) == *helper; },
                                     std::chrono::seconds(10)));
    };
    switch (GetParam()) {
        case KillPoint::HoldingTheLock:
            kill_helper();
            end_old_program();
            break;
        case KillPoint::FirstChangeBesideTheBundle: {
            // Killed as soon as anything beside the bundle changes.
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, apps.c_str(), IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE), 0);
            end_old_program();
            pollfd p{watch, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 30000), 1) << "nothing changed beside the bundle";
            kill_helper();
            ::close(watch);
            break;
        }
        case KillPoint::NewVersionStarted:
            end_old_program();
            ASSERT_TRUE(test::wait_until([&] { return !entries_named("started").empty(); }, std::chrono::seconds(30)));
            kill_helper();
            break;
        case KillPoint::NewVersionCameUp:
            end_old_program();
            ASSERT_TRUE(test::wait_until([&] { return !entries_named("started").empty(); }, std::chrono::seconds(30)));
            test::write_file(go_file, "");
            ASSERT_TRUE(test::wait_until([&] { return !entries_named("came-up").empty(); }, std::chrono::seconds(30)));
            kill_helper();
            break;
    }
    const auto now = listing_of(bundle);
    EXPECT_TRUE(now == old_listing || now == new_listing("up-later")) << testing::PrintToString(now);
    if (GetParam() == KillPoint::HoldingTheLock) {
        EXPECT_EQ(now, old_listing);
    }
    if (GetParam() >= KillPoint::NewVersionStarted) {
        EXPECT_EQ(now, new_listing("up-later"));
    }

    // Another install finds no swap under way and clears what was left.
    for (const auto& e : stand_in_entries()) end_and_collect(e["pid"].get<pid_t>());
    LinuxInstall again;
    again.update_file = zip;
    again.bundle = bundle;
    again.working_dir = cwd;
    again.pid = ::getpid();
    again.helper = FENNIC_EXECUTABLE;
    auto prepared = prepare_linux_install(again);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    EXPECT_EQ(apps_names(), (std::set<std::string>{"bundle", prepared->staged.filename().string()}));
    remove_swap_lock(prepared->bundle, prepared->staged);
    fs::remove_all(prepared->staged);
}

INSTANTIATE_TEST_SUITE_P(Helper, HelperKilled,
                         ::testing::Values(KillPoint::HoldingTheLock, KillPoint::FirstChangeBesideTheBundle,
                                           KillPoint::NewVersionStarted, KillPoint::NewVersionCameUp),
                         [](const auto& row) {
                             switch (row.param) {
                                 case KillPoint::HoldingTheLock: return std::string("HoldingTheLock");
                                 case KillPoint::FirstChangeBesideTheBundle: return std::string("FirstChange");
                                 case KillPoint::NewVersionStarted: return std::string("NewVersionStarted");
                                 case KillPoint::NewVersionCameUp: return std::string("NewVersionCameUp");
                             }
                             return std::string();
                         });

// A launch while the swap is under way runs the old program's files. It
// waits until the new version has come up and then starts the program under
// the bundle's name with its own arguments, instead of running the old
// program from a folder that is about to go.
TEST_F(SwapHelperTest, ALaunchDuringTheSwapStartsTheNewVersionOnceItCameUp) {
    // The old bundle's program is the real one here: the launch runs it.
    fs::copy_file(FENNIC_EXECUTABLE, bundle / "fennic", fs::copy_options::overwrite_existing);
    old_listing = listing_of(bundle);
    start_swap("up-later");
    const auto boot_lines = [&] {
        const auto lines = startup_lines();
        return std::count(lines.begin(), lines.end(), std::string("================ app boot ================"));
    };
    test::ChildProcess launch(bundle / "fennic", {"--late"}, {});
    ASSERT_TRUE(test::wait_until([&] { return boot_lines() == 1; }, std::chrono::seconds(30)));
    end_old_program();
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (const auto& e : stand_in_entries()) {
                if (e["event"] == "started") return true;
            }
            return false;
        },
        std::chrono::seconds(30)));
    test::write_file(go_file, "");
    const auto status = launch.wait_for_exit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << testing::PrintToString(startup_lines());

    // The new version came up first, then the launch's own start followed.
    ASSERT_TRUE(test::wait_until([&] { return stand_in_entries().size() == 3; }, std::chrono::seconds(30)))
        << testing::PrintToString(stand_in_entries());
    const auto entries = stand_in_entries();
    EXPECT_EQ(entries[0]["event"], "started");
    EXPECT_EQ(entries[0]["args"], (nlohmann::json{"--one", "two words"}));
    EXPECT_EQ(entries[1]["event"], "came-up");
    EXPECT_EQ(entries[2]["event"], "started");
    EXPECT_EQ(entries[2]["part"], "up-later");
    EXPECT_EQ(entries[2]["args"], (nlohmann::json{"--late"}));
    const auto lines = startup_lines();
    EXPECT_EQ(boot_lines(), 1);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("build error"); }))
        << testing::PrintToString(lines);
    EXPECT_EQ(listing_of(bundle), new_listing("up-later"));
}

}  // namespace
}  // namespace fennic::update
