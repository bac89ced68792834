// The names of this build's app: its fennic.json's, derived by the same rules
// as any app's (common/app_names.h).
#include "app/app_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace fennic::app {
namespace {

// This build's names are the ones its fennic.json gives (the demo's: the
// values the program has always had).
TEST(AppNames, BuiltInNamesAreTheDemosFennicJson) {
    const auto app = nlohmann::json::parse(
        test::read_file(std::filesystem::path(FENNIC_SOURCE_DIR) / "web" / "demo" / "fennic.json"));
    NameSources sources;
    sources.identifier = app["identifier"].get<std::string>();
    sources.product_name = app["productName"].get<std::string>();
    sources.storage_folder = app["names"]["storageFolder"];
    sources.purge_folders = app["names"]["purgeFolders"].get<std::vector<std::string>>();
    sources.runtime_package = app["names"]["runtimePackage"];
    const auto expected = derive_app_names(sources);
    ASSERT_TRUE(expected.ok()) << expected.error();
    const AppNames& built = app_names();
    EXPECT_EQ(built.startup_log, "fennic-moxtel-startup.log");
    EXPECT_EQ(built.firewall_rule, "FennicMoxtel Node Localhost");
    EXPECT_EQ(built.failure_title, "Fennic failed to start");
    EXPECT_EQ(built.storage_folder, expected->storage_folder);
    EXPECT_EQ(built.purge_folders, expected->purge_folders);
    EXPECT_EQ(built.runtime_package, expected->runtime_package);
}

}  // namespace
}  // namespace fennic::app
