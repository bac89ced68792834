// Which folders a purge deletes, in which order, when two spellings name
// the same folder, and the folders as each platform's environment gives
// them (in the marked blocks at the end).
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "commands/purge_targets.h"
#include "commands/storage_support.h"
#include "support/fake_app.h"

#if defined(_WIN32)
#include "sys/win32/wide_text.h"
#endif

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;
using testing::kPurgeNames;

// One row for the purge list test: the four source folders go in as local_env, base,
// app_local_data and app_data, and expected holds the surviving targets in deletion order. A
// folder given as nullopt adds no target.
struct TargetCase {
    const char* name;
    PurgeFolders folders;
    Paths expected;
    // Found by GoogleTest through argument-dependent lookup, so a failing row is reported by its
    // name rather than as a dump of the object's bytes.
    friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
};

// These constants are built at run time from top to bottom, so kLocal and kRoaming must stay above
// the paths joined from them, and all five above the table that copies them.
const fs::path kLocal = "/home/u/.local/share";
const fs::path kOther = "/srv/data";
const fs::path kRoaming = "/home/u/.config";
const fs::path kAppLocal = kLocal / "com.fennic.moxtel";
const fs::path kAppData = kRoaming / "com.fennic.moxtel";

// With distinct folders the list has nine entries: three under local_env, four under base (the
// extra one is the state subfolder, placed before its parent), then the two application folders.
// LocalEnvElsewhere shows all nine. With local_env equal to base, three of the base entries repeat
// earlier ones and six remain; with local_env unset, the four base entries and the two application
// folders make six again, but state now precedes its parent.
const TargetCase kTargetCases[] = {
    {"LocalEnvEqualToBase",
     {kLocal, kLocal, kAppLocal, kAppData},
     {kLocal / "Quenmar-Dalo", kLocal / "Pellor-Vant-Ressik", kLocal / "Pellor Vant Ressik",
      kLocal / "Pellor-Vant-Ressik" / "state", kAppLocal, kAppData}},
    {"LocalEnvEqualToBaseSpelledDifferently",
     {fs::path("/home/u//.local/./share/"), kLocal, kAppLocal, kAppData},
     {"/home/u//.local/./share/Quenmar-Dalo", "/home/u//.local/./share/Pellor-Vant-Ressik",
      "/home/u//.local/./share/Pellor Vant Ressik", kLocal / "Pellor-Vant-Ressik" / "state", kAppLocal, kAppData}},
    {"LocalEnvUnset",
     {std::nullopt, kLocal, kAppLocal, kAppData},
     {kLocal / "Quenmar-Dalo", kLocal / "Pellor-Vant-Ressik" / "state", kLocal / "Pellor-Vant-Ressik",
      kLocal / "Pellor Vant Ressik", kAppLocal, kAppData}},
    {"LocalEnvElsewhere",
     {kOther, kLocal, kAppLocal, kAppData},
     {kOther / "Quenmar-Dalo", kOther / "Pellor-Vant-Ressik", kOther / "Pellor Vant Ressik", kLocal / "Quenmar-Dalo",
      kLocal / "Pellor-Vant-Ressik" / "state", kLocal / "Pellor-Vant-Ressik", kLocal / "Pellor Vant Ressik",
      kAppLocal, kAppData}},
    // No local data folder: the base is the roaming folder, and the shell has
    // no local-data folder for the application either.
    {"BaseFromRoaming",
     {std::nullopt, kRoaming, std::nullopt, kAppData},
     {kRoaming / "Quenmar-Dalo", kRoaming / "Pellor-Vant-Ressik" / "state", kRoaming / "Pellor-Vant-Ressik",
      kRoaming / "Pellor Vant Ressik", kAppData}},
    {"AppFoldersTheSame", {std::nullopt, std::nullopt, kAppData, fs::path(kAppData.string() + "/")}, {kAppData}},
    {"NothingResolves", {}, {}},
};

class PurgeTargetList : public ::testing::TestWithParam<TargetCase> {};

// Path equality ignores a doubled separator but counts a "." component, so the row with the
// differently spelled base also proves that the first spelling is kept as given, not replaced by
// the later or a normalized one.
TEST_P(PurgeTargetList, KeepsTheFirstOfEachFolderInOrder) {
    EXPECT_EQ(purge_targets(GetParam().folders, kPurgeNames), GetParam().expected);
}

// The row name becomes part of the test name, so each must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(PurgeTargets, PurgeTargetList, ::testing::ValuesIn(kTargetCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Passing kLocal as both local_env and base makes entries 4, 6 and 7 repeat 1, 2 and 3. They must
// still be present here, since dropping them is the work of purge_targets. Entry 5, the state
// subfolder, has no twin.
TEST(PurgeTargets, CandidatesComeInTheFixedOrderBeforeDuplicatesAreDropped) {
    const Paths candidates = purge_candidates({kLocal, kLocal, kAppLocal, kAppData}, kPurgeNames);
    EXPECT_EQ(candidates, (Paths{kLocal / "Quenmar-Dalo", kLocal / "Pellor-Vant-Ressik",
                                 kLocal / "Pellor Vant Ressik", kLocal / "Quenmar-Dalo",
                                 kLocal / "Pellor-Vant-Ressik" / "state", kLocal / "Pellor-Vant-Ressik",
                                 kLocal / "Pellor Vant Ressik", kAppLocal, kAppData}));
}

// Repeated separators, a trailing separator and "." components make no difference, while letter
// case and spaces do. A ".." is not folded away: if /a were a symbolic link, /a/../b and /b could
// be different folders.
TEST(PurgeTargets, SameTargetComparesComponents) {
    struct Pair {
        fs::path a, b;
        bool same;
    };
    const Pair pairs[] = {
        {"/a/b", "/a/b", true},      {"/a/b", "/a/b/", true},     {"/a//b", "/a/b", true},
        {"/a/./b", "/a/b", true},    {"/a/b/.", "/a/b", true},    {"/a/b", "/a/B", false},
        {"/a/b", "/a/b/c", false},   {"/a/../b", "/b", false},    {"a/b", "/a/b", false},
        {"/a/b c", "/a/b  c", false}, {"/a/b", "/a/b ", false},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(same_target(p.a, p.b), p.same) << p.a << " vs " << p.b;
        // The swapped call checks that the answer does not depend on which path comes first.
        EXPECT_EQ(same_target(p.b, p.a), p.same) << p.b << " vs " << p.a;
    }
}

#if defined(_WIN32)
// Windows only: LOCALAPPDATA and the known folders, and Windows spellings
// of one folder.

TEST(PurgeTargets, LocalAppDataVariableAndTheKnownFolders) {
    testing::TempDir tmp;
    testing::IsolatedHome home(tmp.path());
    test::FakeApp app;
    app.local_data = home.data / "com.fennic.moxtel";
    app.data = home.config / "com.fennic.moxtel";
    // The variable is pointed away from the known folder, so the checks below can tell which of
    // the two sources filled local_env and which filled base.
    home.env.set("LOCALAPPDATA", sys::win32::to_utf8((tmp.path() / "env-local").native()));

    PurgeFolders folders = current_purge_folders(app);
    EXPECT_EQ(folders.local_env, tmp.path() / "env-local");
    EXPECT_EQ(folders.base, testing::known_local_app_data());
    EXPECT_EQ(folders.app_local_data, app.local_data);
    EXPECT_EQ(folders.app_data, app.data);

    // Each value is set but not absolute. "D:data" names a drive without a root, so Windows would
    // resolve it against the current folder of that drive.
    for (const char* value : {"", "relative\\data", "D:data"}) {
        home.env.set("LOCALAPPDATA", value);
        EXPECT_EQ(current_purge_folders(app).local_env, std::nullopt) << '"' << value << '"';
    }
    // Unset is a separate state from the empty value tried above, and must give the same nullopt.
    home.env.unset("LOCALAPPDATA");
    EXPECT_EQ(current_purge_folders(app).local_env, std::nullopt);
}

TEST(PurgeTargets, SpellingsOfOneWindowsFolderAreOneTarget) {
    struct Pair {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Pair pairs[] = {
        {L"C:\\Users\\Ann\\AppData\\Local", L"C:/Users/Ann/AppData/Local", true},
        {L"C:\\Users\\Ann\\AppData\\Local", L"C:\\Users\\Ann\\AppData\\Local\\", true},
        {L"C:\\Users\\Ann\\AppData\\Local", L"C:\\Users\\Ann\\AppData\\.\\Local", true},
        {L"C:\\Users\\Ann\\AppData\\Local", L"D:\\Users\\Ann\\AppData\\Local", false},
        {L"C:\\Users\\Ann\\AppData\\Local", L"C:\\Users\\Ann\\AppData\\Roaming", false},
        {L"\\\\host\\share\\Local", L"//host/share/Local/", true},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(same_target(p.a, p.b), p.same) << fs::path(p.a) << " vs " << fs::path(p.b);
        EXPECT_EQ(same_target(p.b, p.a), p.same) << fs::path(p.b) << " vs " << fs::path(p.a);
    }
    // The variable's folder is written with forward slashes and a trailing one, the base with
    // backslashes, so the count of six holds only if duplicates are matched by component. Nine
    // candidates less three repeats leave six.
    const fs::path local = L"C:\\Users\\Ann\\AppData\\Local";
    const auto targets = purge_targets({fs::path(L"C:/Users/Ann/AppData/Local/"), local, local / "com.fennic.moxtel",
                                        fs::path(L"C:\\Users\\Ann\\AppData\\Roaming\\com.fennic.moxtel")},
                                       kPurgeNames);
    EXPECT_EQ(targets.size(), 6u) << "entries 4, 6 and 7 are the same folders as 1 to 3";
}

#else
// POSIX only: the XDG data folder.

// The folders as the environment gives them: XDG_DATA_HOME is both the
// environment's own folder and the base; without it (or when it is not
// absolute) only the base remains, under the home folder.
TEST(PurgeTargets, FoldersFollowTheEnvironment) {
    testing::TempDir tmp;
    testing::IsolatedHome home(tmp.path());
    test::FakeApp app;
    app.local_data = home.data / "com.fennic.moxtel";
    app.data = home.config / "com.fennic.moxtel";

    PurgeFolders folders = current_purge_folders(app);
    // One variable feeds both fields here, so a purge in this setting relies on duplicates being
    // dropped.
    EXPECT_EQ(folders.local_env, home.data);
    EXPECT_EQ(folders.base, home.data);
    EXPECT_EQ(folders.app_local_data, app.local_data);
    EXPECT_EQ(folders.app_data, app.data);

    for (const char* value : {"", "relative/data"}) {
        home.env.set("XDG_DATA_HOME", value);
        // The folders are asked for again after each change, because the earlier result is a
        // snapshot of the old environment.
        folders = current_purge_folders(app);
        EXPECT_EQ(folders.local_env, std::nullopt) << '"' << value << '"';
        EXPECT_EQ(folders.base, home.home / ".local" / "share") << '"' << value << '"';
    }
}
#endif

}  // namespace
}  // namespace fennic::commands
