// The purge's folders as the Linux environment gives them.
#include <gtest/gtest.h>

#include "commands/purge_targets.h"
#include "commands/storage_support.h"
#include "support/fake_app.h"

namespace fennic::commands {
namespace {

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
    EXPECT_EQ(folders.local_env, home.data);
    EXPECT_EQ(folders.base, home.data);
    EXPECT_EQ(folders.app_local_data, app.local_data);
    EXPECT_EQ(folders.app_data, app.data);

    for (const char* value : {"", "relative/data"}) {
        home.env.set("XDG_DATA_HOME", value);
        folders = current_purge_folders(app);
        EXPECT_EQ(folders.local_env, std::nullopt) << '"' << value << '"';
        EXPECT_EQ(folders.base, home.home / ".local" / "share") << '"' << value << '"';
    }
}

}  // namespace
}  // namespace fennic::commands
