// The setup hook against a stand-in application handle: the window shell is
// replaced, the server is real.
#include "app/setup.h"

#include <gtest/gtest.h>

#include "app/startup_log.h"
#include "server/embedded_server.h"
#include "support/fake_app.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic::app {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

class SetupTest : public ::testing::Test {
protected:
    void TearDown() override { server::stop_server(); }
    std::string log() const { return read_file(startup_log_path()); }

    TempDir tmp_;
    ScopedEnv log_dir_{"TMPDIR", tmp_.path().c_str()};
};

TEST_F(SetupTest, OpensTheMainWindowOnTheServersAddress) {
    test::FakeApp app;
    app.resource = test::stage_bundle(tmp_ / "bundle").dir;
    ASSERT_TRUE(setup(app).ok()) << log();
    ASSERT_EQ(app.created.size(), 1u);
    const auto& window = app.created[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Fennic");
    EXPECT_EQ(window.width, 1400);
    EXPECT_EQ(window.height, 900);
    EXPECT_TRUE(window.resizable);
    const std::string port_line = "start_server: selected_port=";
    const auto at = log().find(port_line);
    ASSERT_NE(at, std::string::npos);
    const std::string port = log().substr(at + port_line.size(), 4);
    EXPECT_EQ(window.url, "http://127.0.0.1:" + port);
    // The window's home is the server's origin, with the chosen port.
    ASSERT_TRUE(window.home_origin.has_value());
    EXPECT_EQ(window.home_origin->scheme, "http");
    EXPECT_EQ(window.home_origin->host, "127.0.0.1");
    EXPECT_EQ(std::to_string(window.home_origin->port), port);
    EXPECT_TRUE(log().starts_with("setup: resource_dir=" + app.resource->string() + "\n"));
}

TEST_F(SetupTest, WindowFailureIsLoggedNestedAndStopsTheServer) {
    test::FakeApp app;
    app.resource = test::stage_bundle(tmp_ / "bundle").dir;
    app.window_error = "the web view could not be created";
    auto result = setup(app);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Failed to create main window: the web view could not be created");
    EXPECT_TRUE(log().ends_with(
        "setup error at create_main_window: Failed to create main window: the web view could not be created\n"));
    EXPECT_FALSE(server::recorded_server_pid().has_value()) << "the server must not outlive a failed setup";
}

TEST_F(SetupTest, NoResourceFolderSearchesOnlyTheProjectFolder) {
    test::FakeApp app;
    auto result = setup(app);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(log().starts_with("setup: resource_dir=<none>\n")) << log();
    EXPECT_NE(result.error().find("Candidates: " + (std::filesystem::path(FENNIC_SOURCE_DIR) /
                                                    "runtime/node/node").string() + " (exists=false)"),
              std::string::npos)
        << result.error();
    EXPECT_EQ(result.error().find(" | "), std::string::npos) << "only one candidate is searched";
    EXPECT_TRUE(log().ends_with("setup error at start_server: " + result.error() + "\n"));
    EXPECT_TRUE(app.created.empty());
}

}  // namespace
}  // namespace fennic::app
