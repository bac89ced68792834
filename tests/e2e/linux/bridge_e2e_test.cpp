// The page bridge end to end: the real executable in a real window on the
// test's own X display, a test page served by the fixture server that calls
// commands and reports every outcome back to its server.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "support/linux/default_handlers.h"
#include "support/linux/program_run.h"
#include "support/linux/reaping.h"
#include "shell/gtk/page_call_server.h"
#include "sys/linux/proc_files.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::AdoptOrphans;
using test::lines_starting;
using test::read_file;

const fs::path kFixtureServer = fs::path(FENNIC_TEST_FIXTURES) / "server" / "server.js";
const fs::path kPages = fs::path(FENNIC_TEST_FIXTURES) / "server" / "pages";

class BridgeEndToEnd : public ::testing::Test {
protected:
    // Starts the program on one of the fixture's pages.
    std::unique_ptr<test::ChildProcess> start(const std::string& start_page, test::EnvList extra = {}) {
        extra.emplace_back("FIXTURE_START_PAGE", start_page);
        return run_.launch(test::Launch().env(std::move(extra)));
    }
    bool reported(const std::string& name) const { return run_.reported(name); }
    std::string diagnostics() const { return run_.diagnostics(); }

    test::ProgramRun run_;
};

// Small calls take the web processes' page-call connection when the
// program has its extension beside it, and the engine's script messages
// when it has not; the page sees the same either way.
enum class Transport { PageCalls, ScriptMessages };

class BridgeTransports : public BridgeEndToEnd, public ::testing::WithParamInterface<Transport> {};

TEST_P(BridgeTransports, OnlyTheMainWindowsTopFrameOnAnAllowedOriginIsServed) {
    const bool page_calls = GetParam() == Transport::PageCalls;
    if (!page_calls) fs::remove_all(run_.bundle().dir / shell::gtk::kWebProcessFolder);
    const fs::path trace = run_ / "trace";
    const auto shell = start("/pages/bridge.html?scenario=suite", {{"FENNIC_STARTUP_TRACE", trace.string()}});

    ASSERT_TRUE(test::wait_until([&] { return reported("suite-done") || reported("error"); }, 120s)) << diagnostics();
    const auto found = run_.reports_by_name();
    ASSERT_EQ(found.count("error"), 0u) << found.at("error").dump();

    struct Expected {
        const char* name;
        bool ok;
        json value_or_error;
    };
    const std::string refused = "` is not allowed by capability `main-capability`";
    const Expected expected[] = {
        {"api", true, {{"fennic", "object"}, {"invoke", "function"}, {"listen", "function"}, {"channel", "function"},
                       {"handler", "undefined"}, {"pageCall", "undefined"}}},
        {"app-version", true, "0.3.1"},
        {"app-identifier", true, "com.fennic.moxtel"},
        {"updater-check", false,
         "invalid argument `timeout` of command `plugin:updater|check`: expected milliseconds as a number"},
        {"refused-window-create", false, "command `plugin:window|create" + refused},
        {"refused-window-close", false, "command `plugin:window|close" + refused},
        {"refused-unknown-group", false, "command `plugin:shell|open" + refused},
        {"refused-trailing-blank", false, "command `plugin:app|version " + refused},
        // The product's name is not among the app group's commands.
        {"refused-app-name", false, "command `plugin:app|name" + refused},
        {"own-write-blank-key", true, {{"success", false}, {"error", "Storage key is required"}}},
        {"own-write", true, {{"success", true}, {"error", nullptr}}},
        {"own-read", true, {{"success", true}, {"entries", {{"colour", "teal"}}}, {"error", nullptr}}},
        {"own-snake-case-key", false,
         "invalid argument `folderPath` of command `open_folder`: the command is missing the required key `folderPath`"},
        {"own-save-without-arguments", false,
         "invalid argument `data` of command `save_file`: the command is missing the required key `data`"},
        {"unknown", false, "command `no_such_command` not found"},
        {"unknown-case", false, "command `Read_App_Storage` not found"},
        {"args-number", false, "the arguments of command `plugin:app|version` must be a JSON object, not a number"},
        {"args-array", false, "the arguments of command `read_app_storage` must be a JSON object, not an array"},
        {"forged-not-json", true, {{"ok", false}, {"error", "malformed call: not JSON"}}},
        {"forged-no-command", true, {{"ok", false}, {"error", "malformed call: no command name"}}},
        {"forged-deep", true, {{"ok", false}, {"error", "malformed call: the arguments nest too deeply"}}},
        {"alive-after-malformed", true, "0.3.1"},
        {"event-unlisten", true, {{"counted", 0}, {"delivered", 0}}},
        {"emit-to-missing-window", false, "no window labelled `other`"},
        {"emit-bad-name", false,
         "invalid argument `event` of command `plugin:event|emit`: event names consist of letters, digits, '-', '/', "
         "':' and '_'"},
        {"resource-close-unknown", false, "resource id 77 not found"},
    };
    for (const auto& e : expected) {
        ASSERT_EQ(found.count(e.name), 1u) << e.name << "\n" << diagnostics();
        const auto& report = found.at(e.name);
        EXPECT_EQ(report["ok"], e.ok) << report.dump();
        EXPECT_EQ(report[e.ok ? "value" : "error"], e.value_or_error) << report.dump();
    }

    EXPECT_TRUE(found.at("app-shell-version")["value"].is_string()) << found.at("app-shell-version").dump();
    EXPECT_EQ(found.at("huge")["ok"], false);
    EXPECT_TRUE(found.at("huge")["error"].get<std::string>().starts_with("the call is too large: ")) << found.at("huge").dump();

    // Events emitted through the shell reach the page's listeners.
    const auto& focus = found.at("event-focus")["value"];
    EXPECT_EQ(focus["event"], "fennic-single-instance-focus");
    EXPECT_TRUE(focus.contains("payload") && focus["payload"].is_null()) << focus.dump();
    EXPECT_TRUE(focus["id"].is_number_integer()) << focus.dump();
    EXPECT_EQ(found.at("event-emit-to")["value"]["payload"], (json{{"n", 1}}));

    // Frames get no bridge of their own. A frame of another origin cannot
    // reach the top frame's; a frame of the same origin is the same party
    // as the top document and reaches only the top frame's own API.
    const auto& cross = found.at("frame-cross")["value"];
    EXPECT_EQ(cross["fennic"], "undefined") << cross.dump();
    EXPECT_EQ(cross["handler"], "undefined") << cross.dump();
    EXPECT_EQ(cross["parentError"], "SecurityError") << cross.dump();
    EXPECT_EQ(cross["parentDocument"], "SecurityError") << cross.dump();
    EXPECT_FALSE(cross.contains("parentValue")) << cross.dump();
    const auto& same = found.at("frame-same")["value"];
    EXPECT_EQ(same["fennic"], "undefined") << same.dump();
    EXPECT_EQ(same["handler"], "undefined") << same.dump();
    EXPECT_EQ(same["parentValue"], "0.3.1") << same.dump();

    // The own command really ran, and the refused writes never did.
    const std::string storage =
        read_file(run_.data_home() / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json");
    EXPECT_NE(storage.find("\"colour\": \"teal\""), std::string::npos) << storage;
    EXPECT_EQ(storage.find("outside"), std::string::npos) << storage;

    // The web process's extension connected to the shell, or there was none.
    EXPECT_EQ(read_file(trace).find("page-call-connected") != std::string::npos, page_calls) << read_file(trace);

    ASSERT_TRUE(test::wait_until([&] { return run_.close_main_window(); }, 10s));
    EXPECT_EQ(shell->wait_for_exit(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Bridge, BridgeTransports, ::testing::Values(Transport::PageCalls, Transport::ScriptMessages),
                         [](const auto& param_info) {
                             return param_info.param == Transport::PageCalls ? "PageCalls" : "ScriptMessages";
                         });

// Every way out of the program's own server: another loopback port (a
// server anyone on this machine may run), another site, a redirect, new
// windows and other schemes. The window keeps its page, whose calls go on
// working; the foreign page is never shown (it would report to its own
// server); web addresses reach the default browser, each exactly once.
TEST_F(BridgeEndToEnd, TheMainWindowStaysOnItsOwnServerAndOtherAddressesGoToTheBrowser) {
    test::ChildProcess foreign(test::node_binary(), {kFixtureServer.string()},
                               {{"PORT", "0"}, {"HOSTNAME", "127.0.0.1"}, {"FIXTURE_LOG", (run_ / "foreign.log").string()},
                                {"FIXTURE_PAGES", kPages.string()}});
    std::vector<std::string> listening;
    ASSERT_TRUE(test::wait_until(
        [&] { return !(listening = lines_starting(read_file(run_ / "foreign.log"), "listening ")).empty(); }, 20s));
    const std::string foreign_origin = "http://" + listening.front();

    test::EnvList environment = {{"FIXTURE_OUTSIDE_ORIGIN", foreign_origin}};
    for (auto& entry : test::private_desktop(run_.dir(), true)) environment.push_back(entry);
    const auto shell = start("/pages/leave.html", environment);

    const auto foreign_log = [&] { return "\nforeign log:\n" + read_file(run_ / "foreign.log"); };
    for (const char* clicked : {"blank", "open"}) {
        ASSERT_TRUE(test::wait_until([&] { return reported(std::string("ready-") + clicked) || reported("error"); }, 120s))
            << diagnostics() << foreign_log();
        std::optional<test::X11Window> window;
        ASSERT_TRUE(test::wait_until([&] { return (window = run_.main_window()) && window->viewable; }, 20s));
        ASSERT_TRUE(test::click_in_window(run_.display(), window->id, 700, 450));
    }
    ASSERT_TRUE(test::wait_until([&] { return reported("after-open") || reported("error"); }, 60s))
        << diagnostics() << foreign_log();
    const auto found = run_.reports_by_name();
    for (const char* name : {"before", "after-location", "after-link", "after-redirect", "after-blank", "after-open",
                             "after-file", "after-data"}) {
        ASSERT_EQ(found.count(name), 1u) << name << "\n" << diagnostics();
        EXPECT_EQ(found.at(name)["ok"], true) << found.at(name).dump();
        EXPECT_EQ(found.at(name)["value"], "0.3.1") << found.at(name).dump();
    }
    EXPECT_TRUE(lines_starting(read_file(run_ / "foreign.log"), "report ").empty()) << read_file(run_ / "foreign.log");

    const std::vector<std::vector<std::string>> browsed = {
        {"https://example.invalid/?via=open"},
        {"https://example.invalid/docs?via=link"},
        {foreign_origin + "/pages/outside.html?via=blank"},
        {foreign_origin + "/pages/outside.html?via=location"},
        {foreign_origin + "/pages/outside.html?via=redirect"},
    };
    std::vector<std::vector<std::string>> received;
    test::wait_until([&] { return (received = test::recorded_launches(run_.dir())).size() >= browsed.size(); }, 20s);
    auto expected = browsed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);

    ASSERT_TRUE(test::wait_until([&] { return run_.close_main_window(); }, 10s));
    EXPECT_EQ(shell->wait_for_exit(20s), 0);
}

TEST_F(BridgeEndToEnd, ExitWithCodeThreeEndsTheProgramWithStatusThreeAndStopsNode) {
    AdoptOrphans adopt;
    const auto shell = start("/pages/bridge.html?scenario=exit");
    ASSERT_TRUE(test::wait_until([&] { return reported("exiting") || reported("error"); }, 90s)) << diagnostics();
    EXPECT_EQ(shell->wait_for_exit(30s), 3) << diagnostics();

    // The server wrote its own id when it started.
    const auto pids = run_.server_pids();
    ASSERT_EQ(pids.size(), 1u) << diagnostics();
    EXPECT_FALSE(test::process_alive(pids.front()));
    EXPECT_TRUE(AdoptOrphans::collected_by_its_parent(pids.front()))
        << "the server outlived the shell instead of being stopped by it";

    const auto found = run_.reports_by_name();
    EXPECT_EQ(found.at("exit-bad-code")["error"],
              "invalid argument `code` of command `plugin:process|exit`: expected a whole number, found string");
    EXPECT_EQ(found.at("exit-missing-code")["error"],
              "invalid argument `code` of command `plugin:process|exit`: the command is missing the required key `code`");
}

TEST_F(BridgeEndToEnd, RestartStartsTheProgramAnewAfterTheOldOneHasLetGo) {
    AdoptOrphans adopt;
    const auto shell = start("/pages/bridge.html?scenario=restart");

    // First run: the page asks for the restart; the program ends normally.
    ASSERT_TRUE(test::wait_until([&] { return reported("restart-run"); }, 90s)) << diagnostics();
    EXPECT_EQ(shell->wait_for_exit(30s), 0) << diagnostics();
    std::vector<pid_t> pids = run_.server_pids();
    ASSERT_FALSE(pids.empty());
    const pid_t first_node = pids[0];
    EXPECT_FALSE(test::process_alive(first_node));
    EXPECT_TRUE(AdoptOrphans::collected_by_its_parent(first_node));

    // The new instance outlives the old one, so it was adopted by this
    // process.
    std::optional<pid_t> restarted;
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (pid_t pid : test::child_pids(getpid())) {
                const auto exe = sys::proc::executable(pid);
                if (exe && *exe == run_.bundle().exe) restarted = pid;
            }
            return restarted.has_value();
        },
        30s))
        << diagnostics();
    test::ReapGuard second(*restarted);
    EXPECT_NE(*restarted, shell->pid());

    // Second run: the page ends the program with 7.
    const auto status = second.wait_for_exit(90s);
    ASSERT_TRUE(status.has_value()) << diagnostics();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 7) << "wait status " << *status << "\n" << diagnostics();
    pids = run_.server_pids();
    ASSERT_EQ(pids.size(), 2u) << diagnostics();
    EXPECT_FALSE(test::process_alive(pids[1]));
    EXPECT_TRUE(AdoptOrphans::collected_by_its_parent(pids[1]));

    std::vector<json> runs;
    for (const auto& line : run_.fixture_lines("report ")) runs.push_back(json::parse(line));
    ASSERT_EQ(runs.size(), 2u) << diagnostics();
    EXPECT_EQ(runs[0]["value"], 0);
    EXPECT_EQ(runs[1]["value"], 1);

    const auto boots = lines_starting(run_.startup_log(), test::kBootLine);
    EXPECT_EQ(boots.size(), 2u) << run_.startup_log();
    EXPECT_EQ(lines_starting(run_.startup_log(), "start_server: selected_port=").size(), 2u) << run_.startup_log();
    // The new start had the environment and working folder of the first
    // (the port is chosen anew).
    const auto envs = run_.fixture_lines("env ");
    ASSERT_EQ(envs.size(), 2u);
    auto first_env = json::parse(envs[0]);
    auto second_env = json::parse(envs[1]);
    first_env.erase("PORT");
    second_env.erase("PORT");
    EXPECT_EQ(first_env, second_env);
}

}  // namespace
}  // namespace fennic
