/*
 * Checks how a default path is split into the folder a save dialog starts in and the file name it
 * proposes, with "chart.png" as the name to fall back on. The table and the text test pass their
 * own folder check to plan_save_dialog, so their answers don't depend on which folders exist on
 * the machine. The last test leaves that argument out and works on real folders, a file and a link
 * inside a temporary folder.
 */
#include "commands/save_dialog_plan.h"

#include <set>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;

struct PlanCase {
    const char* name;
    // Nothing means that no path was given, while "" is a path that happens to be empty; the table
    // has a row for each.
    std::optional<std::string> default_path;
    std::optional<std::string> start_folder;
    std::string proposed_name;
};

// GoogleTest finds this through the namespace of PlanCase, so both must stay in the same one;
// without it a failing row is printed as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// The folders that exist in the imagined file system of the table.
const std::set<fs::path> kFolders = {"/", "/home/ann", "/home/ann/Exports"};

class SaveDialogPlan : public ::testing::TestWithParam<PlanCase> {};

// A path that is itself a known folder is taken whole: "/home/ann/Exports" keeps "chart.png".
// Otherwise the last part becomes the name and its parent the folder, even if that parent is
// missing: "/home/ann/Missing/report.pdf" gives "/home/ann/Missing" and "report.pdf".
TEST_P(SaveDialogPlan, StartFolderAndProposedName) {
    const PlanCase& c = GetParam();
    const auto request = plan_save_dialog("chart.png", c.default_path,
                                          [](const fs::path& p) { return kFolders.count(p) > 0; });
    // Paths compare part by part and a trailing slash counts as an empty last part, so the row
    // "/home/ann/Missing/" passes only if the slash is dropped from the result.
    EXPECT_EQ(request.start_folder, c.start_folder ? std::optional<fs::path>(*c.start_folder)
                                                   : std::nullopt);
    EXPECT_EQ(request.proposed_name, c.proposed_name);
}

INSTANTIATE_TEST_SUITE_P(
    Save, SaveDialogPlan,
    ::testing::Values(
        PlanCase{"no_default_path", std::nullopt, std::nullopt, "chart.png"},
        PlanCase{"existing_folder", "/home/ann/Exports", "/home/ann/Exports", "chart.png"},
        PlanCase{"the_root_folder", "/", "/", "chart.png"},
        PlanCase{"file_in_existing_folder", "/home/ann/Exports/report.pdf", "/home/ann/Exports",
                 "report.pdf"},
        PlanCase{"file_in_missing_folder", "/home/ann/Missing/report.pdf", "/home/ann/Missing",
                 "report.pdf"},
        PlanCase{"missing_folder_with_trailing_slash", "/home/ann/Missing/", "/home/ann/Missing",
                 "chart.png"},
        PlanCase{"bare_file_name", "report.pdf", std::nullopt, "report.pdf"},
        PlanCase{"relative_file_path", "out/report.pdf", "out", "report.pdf"},
        PlanCase{"empty_default_path", "", std::nullopt, "chart.png"},
        PlanCase{"dot_dot_is_no_name", "/home/ann/Missing/..", "/home/ann/Missing", "chart.png"},
        PlanCase{"dot_is_no_name", "/home/ann/Missing/.", "/home/ann/Missing", "chart.png"}),
    [](const ::testing::TestParamInfo<PlanCase>& param_info) {
        // This becomes part of the test's name, so each row needs a unique name made of letters,
        // digits and underscores.
        return std::string(param_info.param.name);
    });

// The page's text is UTF-8 on every system; characters beyond ASCII (and
// beyond any ANSI code page) reach the dialog unchanged.
TEST(SaveDialogPlanText, CharactersBeyondAsciiKeepTheirMeaning) {
    // Answering false for every folder forces the split, so both halves of the path are checked
    // for their characters.
    const auto request = plan_save_dialog("chart.png", "/home/ann/Caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.pdf",
                                          [](const fs::path&) { return false; });
    EXPECT_EQ(request.start_folder, std::optional<fs::path>(fs::path(u8"/home/ann/Caf\u00e9")));
    EXPECT_EQ(request.proposed_name, "\xE6\x97\xA5\xE6\x9C\xAC.pdf");
}

// The overload used by save_file asks the real file system, following links.
TEST(SaveDialogPlanFileSystem, RecognisesFoldersAndLinksToThem) {
#ifdef _WIN32
    GTEST_SKIP() << "MinGW's std::filesystem cannot create symbolic links";
#endif
    fennic::test::TempDir dir;
    fs::create_directory(dir / "Exports");
    fs::create_directory_symlink(dir / "Exports", dir / "exports-link");
    // An entry that exists but is no folder: "old.pdf" must still be proposed as a name, just like
    // "new.pdf", which is never created.
    fennic::test::write_file(dir / "Exports" / "old.pdf", "x");

    struct Case {
        fs::path default_path;
        std::optional<fs::path> start_folder;
        std::string proposed_name;
    } cases[] = {
        {dir / "Exports", dir / "Exports", "chart.png"},
        {dir / "exports-link", dir / "exports-link", "chart.png"},
        {dir / "Exports" / "old.pdf", dir / "Exports", "old.pdf"},
        {dir / "Exports" / "new.pdf", dir / "Exports", "new.pdf"},
    };
    for (const auto& c : cases) {
        const auto request = plan_save_dialog("chart.png", c.default_path.string());
        // For the link row the expected folder is the link's own path, not the folder it points
        // to.
        EXPECT_EQ(request.start_folder, c.start_folder) << c.default_path;
        EXPECT_EQ(request.proposed_name, c.proposed_name) << c.default_path;
    }
}

}  // namespace
}  // namespace fennic::commands
