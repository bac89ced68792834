// The built-in configuration takes the application's identity from the app's fennic.json
// at the repository's root.
#include "app/app_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace fennic::app {
namespace {

TEST(AppConfiguration, IdentityAndWindowComeFromFennicJson) {
    const auto app = nlohmann::json::parse(test::read_file(std::filesystem::path(FENNIC_SOURCE_DIR) / "web" / "demo" / "fennic.json"));
    const auto config = make_app_configuration();
    EXPECT_EQ(config.product_name, app["productName"]);
    EXPECT_EQ(config.version, app["version"]);
    EXPECT_EQ(config.identifier, app["identifier"]);
    EXPECT_EQ(config.description, app["description"]);
    ASSERT_EQ(config.windows.size(), 1u);
    EXPECT_EQ(config.windows[0].title, app["window"]["title"]);
    EXPECT_EQ(config.windows[0].width, app["window"]["width"]);
    EXPECT_EQ(config.windows[0].height, app["window"]["height"]);
}

}  // namespace
}  // namespace fennic::app
