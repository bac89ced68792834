// The names an app fixes on the user's machine: derived from its identity
// unless fennic.json gives them, never shared by two apps, and never a text
// that could break a file name, a folder or a Windows command line.
#include "common/app_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>

#include "commands/purge_targets.h"

namespace fennic {
namespace {
using Names = std::vector<std::string>;

struct DerivedCase {
    const char* name;
    NameSources sources;
    const char* startup_log;
    const char* firewall_rule;
    const char* storage_folder;
    Names purge_folders;
    const char* failure_title;
    const char* runtime_package;
    friend void PrintTo(const DerivedCase& c, std::ostream* os) { *os << c.name; }
};

NameSources identity(const char* identifier, const char* product) {
    NameSources s;
    s.identifier = identifier;
    s.product_name = product;
    return s;
}

NameSources demo() {
    NameSources s = identity("com.fennic.moxtel", "Fennic");
    s.storage_folder = "Pellor-Vant-Ressik";
    s.purge_folders = Names{"Quenmar-Dalo", "Pellor-Vant-Ressik", "Pellor Vant Ressik"};
    s.runtime_package = "Kestrin";
    return s;
}

NameSources all_given() {
    NameSources s = identity("org.example.notes", "Notes");
    s.startup_log = "notes.log";
    s.firewall_rule = "Notes Server";
    s.storage_folder = "Notes Data";
    s.purge_folders = Names{"Old Notes", "Notes Data"};
    s.failure_title = "Notes could not start";
    s.runtime_package = "Notes";
    return s;
}

NameSources purge_without_storage() {
    NameSources s = identity("com.example.notes", "Notes");
    s.purge_folders = Names{"Old Notes"};
    return s;
}

const DerivedCase kDerivedCases[] = {
    {"Demo", demo(), "fennic-moxtel-startup.log", "FennicMoxtel Node Localhost", "Pellor-Vant-Ressik",
     {"Quenmar-Dalo", "Pellor-Vant-Ressik", "Pellor Vant Ressik"}, "Fennic failed to start", "Kestrin"},
    {"DemoIdentityAlone", identity("com.fennic.moxtel", "Fennic"), "fennic-moxtel-startup.log",
     "FennicMoxtel Node Localhost", "com.fennic.moxtel", {"com.fennic.moxtel"}, "Fennic failed to start", "Fennic"},
    {"AnotherApp", identity("com.example.notes", "Notes"), "example-notes-startup.log",
     "ExampleNotes Node Localhost", "com.example.notes", {"com.example.notes"}, "Notes failed to start", "Notes"},
    {"LongIdentifierKeepsEveryWordButTheFirst", identity("io.github.ann-lee.my-notes", "My Notes"),
     "github-ann-lee-my-notes-startup.log", "GithubAnnLeeMyNotes Node Localhost", "io.github.ann-lee.my-notes",
     {"io.github.ann-lee.my-notes"}, "My Notes failed to start", "My Notes"},
    {"OneSegment", identity("Notes", "Notes"), "notes-startup.log", "Notes Node Localhost", "Notes", {"Notes"},
     "Notes failed to start", "Notes"},
    // What is neither a letter, a digit nor an inner dash goes; a folder
    // name that is not safe gives way to the words.
    {"OddCharacters", identity("com.\"ev il\".-x-/..\\&", "Odd \xC3\xA9"), "evil-x-startup.log",
     "EvilX Node Localhost", "evil-x", {"evil-x"}, "Odd \xC3\xA9 failed to start", "Odd \xC3\xA9"},
    {"NothingUsable", identity("\"&|.'", "App"), "app-startup.log", "App Node Localhost", "app", {"app"},
     "App failed to start", "App"},
    {"EverythingGiven", all_given(), "notes.log", "Notes Server", "Notes Data", {"Old Notes", "Notes Data"},
     "Notes could not start", "Notes"},
    {"PurgeListWithoutTheStorageFolderGetsItFirst", purge_without_storage(), "example-notes-startup.log",
     "ExampleNotes Node Localhost", "com.example.notes", {"com.example.notes", "Old Notes"}, "Notes failed to start",
     "Notes"},
};

class DerivedNames : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(DerivedNames, ComeFromTheIdentityUnlessGiven) {
    const auto& c = GetParam();
    const auto names = derive_app_names(c.sources);
    ASSERT_TRUE(names.ok()) << names.error();
    EXPECT_EQ(names->startup_log, c.startup_log);
    EXPECT_EQ(names->firewall_rule, c.firewall_rule);
    EXPECT_EQ(names->storage_folder, c.storage_folder);
    EXPECT_EQ(names->purge_folders, c.purge_folders);
    EXPECT_EQ(names->failure_title, c.failure_title);
    EXPECT_EQ(names->runtime_package, c.runtime_package);
    // Whatever went in, what becomes a file, a folder or a rule is safe.
    EXPECT_TRUE(is_safe_name(names->startup_log)) << names->startup_log;
    EXPECT_TRUE(is_safe_name(names->firewall_rule)) << names->firewall_rule;
    for (const auto& folder : names->purge_folders) EXPECT_TRUE(is_safe_name(folder)) << folder;
}

INSTANTIATE_TEST_SUITE_P(AppNames, DerivedNames, ::testing::ValuesIn(kDerivedCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AppNames, TwoAppsShareNoFileFolderOrRule) {
    const auto a = derive_app_names(identity("com.fennic.moxtel", "Fennic"));
    const auto b = derive_app_names(identity("com.example.notes", "Fennic"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->startup_log, b->startup_log);
    EXPECT_NE(a->firewall_rule, b->firewall_rule);
    EXPECT_NE(a->storage_folder, b->storage_folder);
    const std::set<std::string> a_folders(a->purge_folders.begin(), a->purge_folders.end());
    for (const auto& folder : b->purge_folders) EXPECT_FALSE(a_folders.count(folder)) << folder;
}

struct SafeNameCase {
    const char* text;
    bool safe;
};

const SafeNameCase kSafeNameCases[] = {
    {"fennic-moxtel-startup.log", true},
    {"Pellor Vant Ressik", true},
    {"Notes_2.0", true},
    {"", false},
    {"a/b", false},
    {"a\\b", false},
    {"..", false},
    {".hidden", false},
    {"trailing.", false},
    {"trailing ", false},
    {" leading", false},
    {"-option", false},
    {"quote\"d", false},
    {"semi;colon", false},
    {"amp&er", false},
    {"star*", false},
    {"caf\xC3\xA9", false},
    {"line\nbreak", false},
    {"CON", false},
    {"nul.txt", false},
    {"Com1.log", false},
    {"lpt9", false},
    {"COM0", true},
    {"CONSOLE", true},
};

class SafeNames : public ::testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeNames, AllowOnlyWhatEveryFileSystemAndCommandLineTakes) {
    EXPECT_EQ(is_safe_name(GetParam().text), GetParam().safe) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(AppNames, SafeNames, ::testing::ValuesIn(kSafeNameCases));

TEST(AppNames, LongNamesAreRefused) {
    EXPECT_TRUE(is_safe_name(std::string(100, 'a')));
    EXPECT_FALSE(is_safe_name(std::string(101, 'a')));
}

struct RefusedCase {
    const char* name;
    NameSources sources;
    const char* member;
};

NameSources with_log(const char* log) {
    NameSources s = identity("com.example.notes", "Notes");
    s.startup_log = log;
    return s;
}
NameSources with_rule(const char* rule) {
    NameSources s = identity("com.example.notes", "Notes");
    s.firewall_rule = rule;
    return s;
}
NameSources with_storage(const char* folder) {
    NameSources s = identity("com.example.notes", "Notes");
    s.storage_folder = folder;
    return s;
}
NameSources with_purge(Names folders) {
    NameSources s = identity("com.example.notes", "Notes");
    s.purge_folders = std::move(folders);
    return s;
}
NameSources with_title(const char* title) {
    NameSources s = identity("com.example.notes", "Notes");
    s.failure_title = title;
    return s;
}

const RefusedCase kRefusedCases[] = {
    {"LogOutsideTheTemporaryFolder", with_log("../notes.log"), "names.startupLog"},
    {"RuleThatEndsTheQuotedArgument", with_rule("Notes\" dir=out"), "names.firewallRule"},
    {"StorageFolderWithASeparator", with_storage("a/b"), "names.storageFolder"},
    {"PurgeOfTheParentFolder", with_purge({"Old", ".."}), "names.purgeFolders"},
    {"TitleWithALineBreak", with_title("Notes\nfailed"), "names.failureTitle"},
    {"EmptyTitle", with_title(""), "names.failureTitle"},
    {"ProductNameWithAControlCharacter", identity("com.example.notes", "No\x07tes"), "productName"},
};

class RefusedNames : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNames, NameTheMemberOfFennicJson) {
    const auto names = derive_app_names(GetParam().sources);
    ASSERT_FALSE(names.ok());
    EXPECT_NE(names.error().find(GetParam().member), std::string::npos) << names.error();
}

INSTANTIATE_TEST_SUITE_P(AppNames, RefusedNames, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Another app's folders go through the purge's order rule the same way:
// its storage folder's state folder before the folder itself.
TEST(AppNames, AnotherAppsPurgeTargetsAreItsOwn) {
    const auto names = derive_app_names(purge_without_storage());
    ASSERT_TRUE(names.ok());
    const std::filesystem::path base = "/home/u/.local/share";
    commands::PurgeFolders folders;
    folders.base = base;
    folders.app_local_data = base / "com.example.notes";
    EXPECT_EQ(commands::purge_targets(folders, {names->purge_folders, names->storage_folder}),
              (std::vector<std::filesystem::path>{base / "com.example.notes" / "state", base / "com.example.notes",
                                                  base / "Old Notes"}));
}

}  // namespace
}  // namespace fennic
