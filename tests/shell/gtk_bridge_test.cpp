// The bridge in a real WebKitGTK view, in a process of its own with its own
// X display: what only the program side can start (events it emits, channel
// messages, resource handles) and the window-label check with two windows.
#include <glib.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "shell/application.h"
#include "shell/page.h"
#include "support/child_run.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace fennic::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Counts the Counted objects that exist now, so a return to 0 shows that each handle made through
// the test commands was let go.
int live_resources = 0;

struct Counted : Resource {
    Counted() { ++live_resources; }
    ~Counted() override { --live_resources; }
};

// Reads the whole log afresh on each call. When a name is reported more than once, the last report
// wins.
std::map<std::string, json> reports_in(const fs::path& log) {
    std::map<std::string, json> found;
    std::istringstream lines(test::read_file(log));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("report ")) continue;
        // Parsing without exceptions turns a bad line into a value that is no object. The server
        // may still be writing while the log is read, so a half-written line is skipped now and
        // picked up by a later call.
        const auto report = json::parse(line.substr(7), nullptr, false);
        if (report.is_object()) found[report["name"].get<std::string>()] = report;
    }
    return found;
}

// The test's own commands, served before the program's commands.
bool test_commands(App& app, Call& call) {
    if (call.command == "test_make_resource") {
        // The page's table is given the only reference the test makes, so the object's end follows
        // the table's and live_resources shows when a handle was dropped. The page gets the id.
        call.reply.resolve(json(call.page->resources().add(std::make_shared<Counted>())));
    } else if (call.command == "test_live") {
        call.reply.resolve(json(live_resources));
    } else if (call.command == "test_channel") {
        const auto channel = channel_id(call.args["channel"]);
        if (!channel) {
            call.reply.reject("no channel");
            // True means that the command was handled, and a rejected one was.
            return true;
        }
        // A count of 5 sends {"i":0} to {"i":4} in that order, all before the call itself is
        // answered.
        for (int i = 0; i < call.args["count"].get<int>(); ++i) {
            call.page->send_channel_message(*channel, json{{"i", i}}.dump());
        }
        call.reply.resolve(json(nullptr));
    } else if (call.command == "test_native_emit") {
        // Emitted later from the main loop, outside any call, as the program
        // does for a second launch.
        g_idle_add(
            [](gpointer data) {
                static_cast<App*>(data)->emit("native-event", json{{"from", "native"}});
                // Removes the source after its first run, so each call emits the event once.
                return gboolean{G_SOURCE_REMOVE};
            },
            &app);
        call.reply.resolve(json(nullptr));
    } else {
        return commands::dispatch_command(app, call);
    }
    return true;
}

// Handed to the timer as a bare pointer, so it must live until the main loop has ended.
struct Watch {
    App* app;
    fs::path log;
};

TEST(BridgeWindow, ProgramEventsChannelsResourceHandlesAndTheModuleInARealView) {
    // The test body runs twice. The first pass starts the X server, runs this same test in a child
    // process with that display and directories of its own, and returns; the child skips this
    // branch and does the work.
    if (!test::in_child_run()) {
        test::Xvfb x;
        test::TempDir data;
        const auto outcome = test::run_current_test_in_child({{"DISPLAY", x.display()},
                                                              {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                                              {"XDG_DATA_HOME", (data / "data").string()},
                                                              {"XDG_CONFIG_HOME", (data / "config").string()}});
        ASSERT_TRUE(outcome.passed()) << outcome.output;
        return;
    }

    test::TempDir tmp;
    const fs::path log = tmp / "fixture.log";
    // Port 0 lets the system choose a free port, so the address has to be learned from the
    // server's log.
    test::ChildProcess server(test::node_binary(), {(fs::path(FENNIC_TEST_FIXTURES) / "server/server.js").string()},
                              {{"PORT", "0"},
                               {"HOSTNAME", "127.0.0.1"},
                               {"FIXTURE_LOG", log.string()},
                               {"FIXTURE_PAGES", (fs::path(FENNIC_TEST_FIXTURES) / "server/pages").string()},
                               {"FIXTURE_API_DIR", (fs::path(FENNIC_SOURCE_DIR) / "web/fennic-api").string()}});
    std::string address;
    ASSERT_TRUE(test::wait_until(
        [&] {
            const auto text = test::read_file(log);
            const auto at = text.find("listening ");
            if (at == std::string::npos) return false;
            address = "http://" + text.substr(at + 10, text.find('\n', at) - at - 10);
            return true;
        },
        20s));

    Builder builder;
    builder.command_handler = test_commands;
    builder.setup = [&address](App& app) -> Result<void> {
        auto main = app.create_window({"main", address + "/pages/native.html", "main", 800, 600, true});
        if (!main) return main;
        return app.create_window({"other", address + "/pages/native.html?window=other", "other", 400, 300, true});
    };
    ShellSettings settings{"Fennic", "0.3.1", "com.fennic.bridge-test", {}};
    settings.capability.identifier = "main-capability";
    // Names only one of the two windows. Both load from the same address, which the patterns below
    // allow on whatever port was chosen, so the label alone is the reason the other is refused.
    settings.capability.windows = {"main"};
    settings.capability.remote_urls = {"http://localhost:*", "http://127.0.0.1:*"};
    settings.capability.permissions = {"core:default", "process:default", "updater:default"};
    auto application = build_application(std::move(builder), settings);
    ASSERT_TRUE(application.ok()) << application.error();

    // The loop ends once both windows' pages have reported.
    Watch watch{&(*application)->app(), log};
    g_timeout_add(
        100,
        [](gpointer data) {
            auto* w = static_cast<Watch*>(data);
            const auto found = reports_in(w->log);
            const bool finished = found.count("native-done") && found.count("module") && found.count("other-window");
            // A page that reports an error ends the loop at once, and the check after the run then
            // prints what it said.
            if (finished || found.count("error")) {
                w->app->request_exit(0);
                return gboolean{G_SOURCE_REMOVE};
            }
            return gboolean{G_SOURCE_CONTINUE};
        },
        &watch);
    EXPECT_EQ((*application)->run(nullptr), 0);

    // Not const, because looking up a missing name with [] adds a null, which then fails its
    // comparison instead of stopping the test.
    auto found = reports_in(log);
    ASSERT_EQ(found.count("error"), 0u) << found["error"].dump();
    // The id is not known in advance and is taken from the report itself, so the comparison tests
    // the event name, the payload and that there are no other fields.
    EXPECT_EQ(found["native-event"]["value"], (json{{"event", "native-event"},
                                                    {"id", found["native-event"]["value"]["id"]},
                                                    {"payload", {{"from", "native"}}}}));
    EXPECT_EQ(found["channel"]["value"]["messages"],
              json::parse(R"([{"i":0},{"i":1},{"i":2},{"i":3},{"i":4}])"));
    const auto& resources = found["resources"]["value"];
    EXPECT_NE(resources["first"], resources["second"]);
    // The page made two resources and let go of the first, so using that id again names it as not
    // found, and one of the two is still alive.
    EXPECT_EQ(resources["again"], "resource id " + resources["first"].dump() + " not found");
    EXPECT_EQ(resources["live"], 1);
    // The navigation dropped the first document's handle; the second
    // document's went with the window.
    EXPECT_EQ(found["native-done"]["value"], (json{{"liveAfterNavigation", 0}, {"live", 1}}));
    // Read after run() has returned, when the windows and the handles of their pages are gone.
    EXPECT_EQ(live_resources, 0);
    // The page API module works against the real bridge.
    EXPECT_EQ(found["module"]["value"], json::parse(R"({"isFennic":true,"version":"0.3.1","name":"Fennic",
        "unknown":"command `no_such_command` not found","readSuccess":true,"event":{"via":"module"},
        "channel":[{"i":0},{"i":1}]})"));
    // The window that the capability does not name is refused.
    EXPECT_EQ(found["other-window"]["error"],
              "calls from the window `other` are not allowed by capability `main-capability`");
}

}  // namespace
}  // namespace fennic::shell
