// The storage file where only Linux puts it (the XDG data folders) and the
// system's own texts for a folder in place of the file.
#include <gtest/gtest.h>

#include <string>

#include "commands/local_state.h"
#include "commands/results.h"
#include "commands/storage_commands.h"
#include "commands/storage_support.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using testing::entries_in;
using testing::IsolatedHome;
using testing::read_bytes;
using testing::state_file;
using testing::TempDir;
using testing::write_bytes;


TEST(StorageLocation, FollowsTheDataFolderOfTheEnvironment) {
    TempDir tmp;
    {
        IsolatedHome home(tmp.path());
        EXPECT_EQ(*local_state_path(), state_file(home.data));
    }
    {
        // Without XDG_DATA_HOME the local data folder is ~/.local/share.
        IsolatedHome home(tmp.path());
        home.env.unset("XDG_DATA_HOME");
        EXPECT_EQ(*local_state_path(), state_file(home.home / ".local" / "share"));
        ASSERT_TRUE(write_app_storage_item("k", "v").success);
        EXPECT_EQ(read_bytes(state_file(home.home / ".local" / "share")), "{\n  \"k\": \"v\"\n}");
    }
}

TEST(StorageFileSystemFailure, AFolderInPlaceOfTheFileFailsReadsAndWritesAndLeavesNoTemporaryFile) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    const fs::path file = state_file(home.data);
    fs::create_directories(file);
    write_bytes(file / "inside", "kept");

    const auto read = read_app_storage();
    EXPECT_EQ(read.error, "Failed to read local state file: Is a directory (os error 21)");

    const auto written = write_local_state({{"a", "1"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Failed to write local state file: Is a directory (os error 21)");
    EXPECT_EQ(entries_in(file.parent_path()), 1u) << "the temporary file was removed";
    EXPECT_EQ(read_bytes(file / "inside"), "kept");
}

}  // namespace
}  // namespace fennic::commands
