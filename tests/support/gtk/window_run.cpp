/*
 * Starts the fixture server, opens shell windows on its pages and polls the server's log until the
 * scenario is over. WindowRun::run takes the server's address from that log, builds the
 * application with a setup step that creates the windows, and enters the main loop. A timer calls
 * watch, which reads the reports through reports_in and asks the application to exit; run then
 * reads the log once more for its result. in_own_display_run wraps such a test in a child process
 * with a display of its own.
 */
#include "support/gtk/window_run.h"

#include <glib.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/linux/child_run.h"
#include "support/linux/processes.h"

namespace fennic::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using shell::App;

// A later report replaces an earlier one of the same name, so the map holds the latest of each.
std::map<std::string, json> reports_in(const fs::path& log) {
    std::map<std::string, json> found;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("report ")) continue;
        // Parsing without exceptions turns malformed text into a value that is no object. A line
        // that is still being written is thus skipped and read again at the next poll. The 7 is
        // the length of "report ".
        const auto report = json::parse(line.substr(7), nullptr, false);
        if (report.is_object()) found[report["name"].get<std::string>()] = report;
    }
    return found;
}

std::map<std::string, json> WindowRun::run(shell::CommandHandler commands,
                                       const std::vector<std::pair<std::string, std::string>>& windows,
                                       Finished finished, std::vector<shell::Extension> extensions,
                                       shell::ArgumentDecoders decoders) {
    std::map<std::string, json> none;
    // Port 0 lets the system pick a free port, which is why the address has to be read from the
    // log. The server lives as long as this variable, so beyond the end of the main loop.
    ChildProcess server(
        node_binary(), {(fs::path(FENNIC_TEST_FIXTURES) / "server/server.js").string()},
        {{"PORT", "0"},
         {"HOSTNAME", "127.0.0.1"},
         {"FIXTURE_LOG", log_.string()},
         {"FIXTURE_PAGES", (fs::path(FENNIC_TEST_FIXTURES) / "server/pages").string()},
         {"FIXTURE_API_DIR", (fs::path(FENNIC_SOURCE_DIR) / "web/fennic-api").string()}});
    std::string& address = address_;
    const bool listening = wait_until(
        [&] {
            const auto text = read_file(log_);
            const auto at = text.find("listening ");
            if (at == std::string::npos) return false;
            address = "http://" + text.substr(at + 10, text.find('\n', at) - at - 10);
            return true;
        },
        20s);
    EXPECT_TRUE(listening);
    if (!listening) return none;

    shell::Builder builder;
    builder.extensions = std::move(extensions);
    builder.command_handler = std::move(commands);
    builder.argument_decoders = std::move(decoders);
    builder.setup = [this, &address, &windows](App& app) -> Result<void> {
        for (const auto& [label, page] : windows) {
            shell::WindowSpec spec;
            spec.label = label;
            spec.url = address + page;
            spec.title = label;
            spec.width = 800;
            spec.height = 600;
            spec.home_origin = guard_home_ ? shell::parse_origin(address) : std::nullopt;
            spec.developer_tools = developer_tools_;
            // The first window that cannot be created ends the setup with its error, and the
            // remaining ones are not tried.
            if (auto created = app.create_window(spec); !created) {
                return created;
            }
        }
        return {};
    };
    shell::ShellSettings settings{"Fennic", "0.3.1", "com.fennic.bridge-test", {}};
    settings.capability.identifier = "main-capability";
    settings.capability.windows = {"main"};
    settings.capability.remote_urls = {"http://localhost:*", "http://127.0.0.1:*"};
    // The shell's own sets and those the run's extensions bring.
    settings.capability.permissions = {"core:default"};
    // Has to read the extensions here, before the builder is moved into build_application.
    for (const auto& extension : builder.extensions) {
        for (const auto& set : extension.permission_sets) settings.capability.permissions.push_back(set.first);
    }
    auto application = shell::build_application(std::move(builder), settings);
    EXPECT_TRUE(application.ok()) << application.error();
    if (!application) return none;

    // app_ and finished_ are set before the timer is added, because watch uses both without
    // checking them.
    app_ = &(*application)->app();
    finished_ = std::move(finished);
    g_timeout_add(100, [](gpointer self) { return gboolean(WindowRun::watch(self)); }, this);
    EXPECT_EQ((*application)->run(nullptr), 0);
    return reports_in(log_);
}

int WindowRun::watch(void* data) {
    auto* self = static_cast<WindowRun*>(data);
    const auto found = reports_in(self->log_);
    // An "error" report ends the run even when finished_ does not hold, so a failed page does not
    // leave the loop waiting for reports that will not come.
    if (found.count("error") || self->finished_(found)) {
        self->app_->request_exit(0);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// The test runs in a copy of the test binary with its own display.
bool in_own_display_run() {
    // The child stops here and goes on to the test body. The caller instead sets up the display
    // and folders, which must outlive the child, and gets false even when the child passed, so
    // that it does not run the body as well.
    if (in_child_run()) return true;
    Xvfb x;
    TempDir data;
    const auto outcome = run_current_test_in_child({{"DISPLAY", x.display()},
                                                          {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                                          {"XDG_DATA_HOME", (data / "data").string()},
                                                          {"XDG_CONFIG_HOME", (data / "config").string()}});
    EXPECT_TRUE(outcome.passed()) << outcome.output;
    return false;
}

}  // namespace fennic::test
