// Renaming a finished file into its place, with and without replacing what
// is there, against the real file functions of each platform.
#include "sys/move_into_place.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// One row of the table: an empty existing means no file is written at the target, and source_left
// tells whether .partial must remain.
struct MoveCase {
    const char* name;
    std::optional<std::string> existing;  // what is at the target first
    bool replace;
    MoveOutcome outcome;
    std::string target_after;
    bool source_left;
};

TEST(MoveIntoPlace, ReplacesOnlyWhenAskedTo) {
    const MoveCase cases[] = {
        {"new name", std::nullopt, false, MoveOutcome::Moved, "new", false},
        {"new name, replacing allowed", std::nullopt, true, MoveOutcome::Moved, "new", false},
        {"taken name, replacing allowed", "old", true, MoveOutcome::Moved, "new", false},
        {"taken name", "old", false, MoveOutcome::TargetTaken, "old", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, since a target left by one row would make the name taken in
        // the next.
        TempDir dir;
        write_file(dir / ".partial", "new");
        if (c.existing) write_file(dir / "target.txt", *c.existing);
        const auto moved = move_into_place(dir / ".partial", dir / "target.txt", c.replace);
        // A taken name is a result, not an error, so this holds for the last row too, where "old"
        // stays and .partial is kept.
        ASSERT_TRUE(moved.ok()) << moved.error();
        EXPECT_EQ(*moved, c.outcome);
        EXPECT_EQ(read_file(dir / "target.txt"), c.target_after);
        EXPECT_EQ(fs::exists(dir / ".partial"), c.source_left);
    }
}

TEST(MoveIntoPlace, AMissingFileIsAnErrorAndTouchesNothing) {
    TempDir dir;
    write_file(dir / "target.txt", "old");
    // Both modes share one target, so a first pass that removed "old" before finding no source
    // would fail here.
    for (const bool replace : {true, false}) {
        EXPECT_FALSE(move_into_place(dir / "missing", dir / "target.txt", replace).ok());
        EXPECT_EQ(read_file(dir / "target.txt"), "old");
    }
    // Comparing the whole tree also catches a stray file left by either failed call.
    EXPECT_EQ(test::list_tree(dir.path()), std::set<std::string>{"target.txt"});
}

}  // namespace
}  // namespace fennic::sys
