// The setup hook against a stand-in application handle: the window shell is
// replaced, the server is real.
#include "app/setup.h"

#include <gtest/gtest.h>

#include "app/app_config.h"
#include "app/startup_log.h"
#include "server/embedded_server.h"
#include "shell/origin.h"
#include "support/fake_app.h"
#include "support/linux/processes.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

namespace fennic::app {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

// Runs setup() and setup_development() with a FakeApp that records the windows asked for and can
// be told to fail them, then checks the recorded window, the startup log's text and whether a
// server process is still recorded. The fixture sends the log to a temporary folder of the test's
// own, so checks on how the log starts or ends see that test's lines alone. Teardown stops the
// server even after a failed ASSERT, so that none is left running for the next test.
class SetupTest : public ::testing::Test {
protected:
    void TearDown() override { server::stop_server(); }
    std::string log() const { return read_file(startup_log_path()); }

    // Must stay declared before log_dir_, whose initialiser reads this folder's path; members are
    // built in declaration order.
    TempDir tmp_;
    ScopedEnv log_dir_{"TMPDIR", tmp_.path().c_str()};
};

// The main window as every start opens it, before any remembered geometry.
void expect_the_main_window(const shell::WindowSpec& window) {
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Fennic");
    EXPECT_EQ(window.width, 1400);
    EXPECT_EQ(window.height, 900);
}

TEST_F(SetupTest, OpensTheMainWindowOnTheServersAddress) {
    test::FakeApp app;
    app.resource = test::stage_bundle(tmp_ / "bundle").dir;
    ASSERT_TRUE(setup(app).ok()) << log();
    ASSERT_EQ(app.created.size(), 1u);
    const auto& window = app.created[0];
    expect_the_main_window(window);
    EXPECT_TRUE(window.resizable);
    const std::string port_line = "start_server: selected_port=";
    const auto at = log().find(port_line);
    ASSERT_NE(at, std::string::npos);
    // Takes exactly four characters after the marker, so this relies on a four-digit port; a
    // longer one would be cut short and fail the URL comparison below.
    const std::string port = log().substr(at + port_line.size(), 4);
    EXPECT_EQ(window.url, "http://127.0.0.1:" + port);
    // The window's home is the server's origin, with the chosen port.
    ASSERT_TRUE(window.home_origin.has_value());
    EXPECT_EQ(window.home_origin->scheme, "http");
    EXPECT_EQ(window.home_origin->host, "127.0.0.1");
    EXPECT_EQ(std::to_string(window.home_origin->port), port);
    EXPECT_FALSE(window.developer_tools) << "only a development build's window has the inspector";
    EXPECT_TRUE(log().starts_with("setup: resource_dir=" + app.resource->string() + "\n"));
}

// A development build starts no server: its window shows the app's dev
// server, with the inspector, and the bridge takes that origin for the
// program's own, narrowed to its port as the embedded server's would be.
TEST_F(SetupTest, DevelopmentBuildOpensTheWindowOnTheDevServer) {
    test::FakeApp app;
    app.resource = tmp_ / "bundle";
    const std::string address = make_app_configuration().dev_url;
    // Stops here if the configured address changes, since the origin and the port cases below are
    // written out for 5001.
    ASSERT_EQ(address, "http://localhost:5001/");
    ASSERT_TRUE(setup_development(app, address).ok()) << log();
    ASSERT_EQ(app.created.size(), 1u);
    const auto& window = app.created[0];
    expect_the_main_window(window);
    EXPECT_EQ(window.url, address);
    ASSERT_TRUE(window.home_origin.has_value());
    EXPECT_EQ(shell::origin_text(*window.home_origin), "http://localhost:5001");
    EXPECT_TRUE(window.developer_tools);
    EXPECT_FALSE(server::recorded_server_pid().has_value()) << "a development build starts no server";
    // The whole log is compared, so a start_server line or any other extra line would fail the
    // test.
    EXPECT_EQ(log(), "setup: resource_dir=" + app.resource->string() + "\nsetup: development_address=" + address + "\n");

    const auto& home = window.home_origin;
    auto policy = shell::CallerPolicy::from(make_app_configuration().capability);
    ASSERT_TRUE(policy.ok()) << policy.error();
    const auto narrowed = policy->narrowed_to_port(home->port);
    struct Case {
        const char* origin;
        bool admitted;
    };
    // Both loopback spellings pass on port 5001. Each refused origin differs from an admitted one
    // in a single part: the port (5002, 5000), the scheme (https) or the host (example.org).
    const Case cases[] = {
        {"http://localhost:5001", true},   {"http://127.0.0.1:5001", true}, {"http://localhost:5002", false},
        {"http://127.0.0.1:5000", false},  {"https://localhost:5001", false}, {"http://example.org:5001", false},
    };
    for (const auto& c : cases) EXPECT_EQ(narrowed.origin_allowed(c.origin), c.admitted) << c.origin;
}

TEST_F(SetupTest, DevelopmentAddressThatIsNoWebAddressIsASetupError) {
    test::FakeApp app;
    auto result = setup_development(app, "localhost:5001");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("Failed to build window URL: ")) << result.error();
    EXPECT_TRUE(log().ends_with("setup error at create_main_window: " + result.error() + "\n")) << log();
    EXPECT_TRUE(app.created.empty());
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
    // Checked before TearDown runs, so it is setup() itself that must have stopped the server it
    // started.
    EXPECT_FALSE(server::recorded_server_pid().has_value()) << "the server must not outlive a failed setup";
}

// The page's origin follows the remembered port, so only a start that came
// up to its window may move it: one whose window fails after the server
// answered on another port leaves the remembered port as it was.
TEST_F(SetupTest, ThePortIsRememberedOnlyOnceTheMainWindowIsOpen) {
    const auto bundle = test::stage_bundle(tmp_ / "bundle").dir;
    const auto local = tmp_ / "local";
    const auto file = local / "server-port";
    test::write_file(file, "5006\n");
    // Keeps port 5006 taken for the rest of the test, so both starts below must settle on a port
    // other than the remembered one.
    test::LoopbackListener holder(5006);
    ASSERT_TRUE(holder.listening()) << "127.0.0.1:5006 is not free for the test";

    test::FakeApp failing;
    failing.resource = bundle;
    failing.local_data = local;
    failing.window_error = "the web view could not be created";
    ASSERT_FALSE(setup(failing).ok());
    // Rules out a start on 5006, after which an unchanged file would prove nothing about when the
    // port is saved.
    EXPECT_EQ(log().find("start_server: selected_port=5006"), std::string::npos) << log();
    EXPECT_EQ(read_file(file), "5006\n") << "a start that never showed its window moved the origin";

    test::FakeApp opening;
    opening.resource = bundle;
    opening.local_data = local;
    // The bundle, the data folder and the remembered port are the same as before, but this window
    // opens, so the file must now hold the port of the window's origin.
    ASSERT_TRUE(setup(opening).ok()) << log();
    ASSERT_EQ(opening.created.size(), 1u);
    ASSERT_TRUE(opening.created[0].home_origin.has_value());
    const auto port = opening.created[0].home_origin->port;
    EXPECT_NE(port, 5006);
    EXPECT_EQ(read_file(file), std::to_string(port) + "\n");
}

TEST_F(SetupTest, NoResourceFolderSearchesOnlyTheProjectFolder) {
    test::FakeApp app;
    auto result = setup(app);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(log().starts_with("setup: resource_dir=<none>\n")) << log();
    // Expects the full path of the candidate and that it is missing, so the test needs a source
    // tree without runtime/node/node.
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
