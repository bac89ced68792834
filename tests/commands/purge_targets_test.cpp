// Which folders a purge deletes, in which order, and when two spellings name
// the same folder.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "commands/purge_targets.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

struct TargetCase {
    const char* name;
    PurgeFolders folders;
    Paths expected;
    friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
};

const fs::path kLocal = "/home/u/.local/share";
const fs::path kOther = "/srv/data";
const fs::path kRoaming = "/home/u/.config";
const fs::path kAppLocal = kLocal / "com.fennic.moxtel";
const fs::path kAppData = kRoaming / "com.fennic.moxtel";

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

TEST_P(PurgeTargetList, KeepsTheFirstOfEachFolderInOrder) {
    EXPECT_EQ(purge_targets(GetParam().folders), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(PurgeTargets, PurgeTargetList, ::testing::ValuesIn(kTargetCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PurgeTargets, CandidatesComeInTheFixedOrderBeforeDuplicatesAreDropped) {
    const Paths candidates = purge_candidates({kLocal, kLocal, kAppLocal, kAppData});
    EXPECT_EQ(candidates, (Paths{kLocal / "Quenmar-Dalo", kLocal / "Pellor-Vant-Ressik",
                                 kLocal / "Pellor Vant Ressik", kLocal / "Quenmar-Dalo",
                                 kLocal / "Pellor-Vant-Ressik" / "state", kLocal / "Pellor-Vant-Ressik",
                                 kLocal / "Pellor Vant Ressik", kAppLocal, kAppData}));
}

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
        EXPECT_EQ(same_target(p.b, p.a), p.same) << p.b << " vs " << p.a;
    }
}

}  // namespace
}  // namespace fennic::commands
