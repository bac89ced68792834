// The page bridge end to end: the real executable in a real window on the
// test's own X display, a test page served by the fixture server that calls
// commands and reports every outcome back to its server.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <nlohmann/json.hpp>

#include "support/default_handlers.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/x11_windows.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::read_file;
using test::TempDir;

const fs::path kFixtureServer = fs::path(FENNIC_TEST_FIXTURES) / "server" / "server.js";
const fs::path kPages = fs::path(FENNIC_TEST_FIXTURES) / "server" / "pages";

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
        start = end + 1;
    }
    return found;
}

// While it lives, processes orphaned below this one become its children
// instead of init's. A server that its shell left behind when it ended would
// then be this process's child; one the shell stopped and collected itself
// never is. Adopted web engine helpers are collected at the end.
class AdoptOrphans {
public:
    AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptOrphans() {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        for (pid_t pid : test::child_pids(getpid())) {
            std::error_code ec;
            const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
            if (exe.find("webkit2gtk") == std::string::npos && exe != test::node_binary().string()) continue;
            test::wait_until([pid] { return waitpid(pid, nullptr, WNOHANG) != 0; }, 10s);
        }
    }
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;

    // True when the process was collected by its own parent: it is no
    // child of this one.
    static bool collected_by_its_parent(pid_t pid) {
        errno = 0;
        return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
    }
};

class BridgeEndToEnd : public ::testing::Test {
protected:
    test::EnvList env(const std::string& start_page) const {
        return {{"DISPLAY", x_.display()},
                {"TMPDIR", tmp_.path().string()},
                {"XDG_DATA_HOME", (tmp_ / "data").string()},
                {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                {"FIXTURE_LOG", log_path().string()},
                {"FIXTURE_PAGES", kPages.string()},
                {"FIXTURE_START_PAGE", start_page}};
    }
    fs::path log_path() const { return tmp_ / "fixture.log"; }
    std::string startup_log() const { return read_file(tmp_ / "fennic-moxtel-startup.log"); }

    // Every report so far, by name (a later report of the same name wins).
    std::map<std::string, json> reports() const {
        std::map<std::string, json> found;
        for (const auto& line : lines_starting(read_file(log_path()), "report ")) {
            const auto report = json::parse(line, nullptr, false);
            if (report.is_object() && report.contains("name")) found[report["name"].get<std::string>()] = report;
        }
        return found;
    }
    bool reported(const std::string& name) const { return reports().count(name) != 0; }
    std::string diagnostics() const { return "startup log:\n" + startup_log() + "\nfixture log:\n" + read_file(log_path()); }

    TempDir tmp_;
    test::Xvfb x_;
};

TEST_F(BridgeEndToEnd, OnlyTheMainWindowsTopFrameOnAnAllowedOriginIsServed) {
    const auto bundle = test::stage_bundle(tmp_ / "bundle");
    test::ChildProcess shell(bundle.exe, {}, env("/pages/bridge.html?scenario=suite"));

    ASSERT_TRUE(test::wait_until([&] { return reported("suite-done") || reported("error"); }, 120s)) << diagnostics();
    const auto found = reports();
    ASSERT_EQ(found.count("error"), 0u) << found.at("error").dump();

    struct Expected {
        const char* name;
        bool ok;
        json value_or_error;
    };
    const std::string refused = "` is not allowed by capability `main-capability`";
    const Expected expected[] = {
        {"api", true, {{"fennic", "object"}, {"invoke", "function"}, {"listen", "function"}, {"channel", "function"},
                       {"handler", "undefined"}}},
        {"app-version", true, "0.3.1"},
        {"app-name", true, "Fennic"},
        {"app-identifier", true, "com.fennic.moxtel"},
        {"updater-check", false,
         "invalid argument `timeout` of command `plugin:updater|check`: expected milliseconds as a number"},
        {"refused-window-create", false, "command `plugin:window|create" + refused},
        {"refused-window-close", false, "command `plugin:window|close" + refused},
        {"refused-unknown-group", false, "command `plugin:shell|open" + refused},
        {"refused-trailing-blank", false, "command `plugin:app|version " + refused},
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
        read_file(tmp_ / "data" / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json");
    EXPECT_NE(storage.find("\"colour\": \"teal\""), std::string::npos) << storage;
    EXPECT_EQ(storage.find("outside"), std::string::npos) << storage;

    const auto window = test::find_window(x_.display(), "Fennic");
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(test::request_close(x_.display(), window->id));
    EXPECT_EQ(shell.wait_for_exit(20s), 0);
}

// Every way out of the program's own server: another loopback port (a
// server anyone on this machine may run), another site, a redirect, new
// windows and other schemes. The window keeps its page, whose calls go on
// working; the foreign page is never shown (it would report to its own
// server); web addresses reach the default browser, each exactly once.
TEST_F(BridgeEndToEnd, TheMainWindowStaysOnItsOwnServerAndOtherAddressesGoToTheBrowser) {
    test::ChildProcess foreign(test::node_binary(), {kFixtureServer.string()},
                               {{"PORT", "0"}, {"HOSTNAME", "127.0.0.1"}, {"FIXTURE_LOG", (tmp_ / "foreign.log").string()},
                                {"FIXTURE_PAGES", kPages.string()}});
    std::vector<std::string> listening;
    ASSERT_TRUE(test::wait_until(
        [&] { return !(listening = lines_starting(read_file(tmp_ / "foreign.log"), "listening ")).empty(); }, 20s));
    const std::string foreign_origin = "http://" + listening.front();

    const auto bundle = test::stage_bundle(tmp_ / "bundle");
    auto environment = env("/pages/leave.html");
    environment.push_back({"FIXTURE_OUTSIDE_ORIGIN", foreign_origin});
    for (auto& entry : test::private_desktop(tmp_.path(), true)) environment.push_back(entry);
    test::ChildProcess shell(bundle.exe, {}, environment);

    const auto foreign_log = [&] { return "\nforeign log:\n" + read_file(tmp_ / "foreign.log"); };
    for (const char* clicked : {"blank", "open"}) {
        ASSERT_TRUE(test::wait_until([&] { return reported(std::string("ready-") + clicked) || reported("error"); }, 120s))
            << diagnostics() << foreign_log();
        const auto window = test::find_window(x_.display(), "Fennic");
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(test::click_in_window(x_.display(), window->id, 700, 450));
    }
    ASSERT_TRUE(test::wait_until([&] { return reported("after-open") || reported("error"); }, 60s))
        << diagnostics() << foreign_log();
    const auto found = reports();
    for (const char* name : {"before", "after-location", "after-link", "after-redirect", "after-blank", "after-open",
                             "after-file", "after-data"}) {
        ASSERT_EQ(found.count(name), 1u) << name << "\n" << diagnostics();
        EXPECT_EQ(found.at(name)["ok"], true) << found.at(name).dump();
        EXPECT_EQ(found.at(name)["value"], "0.3.1") << found.at(name).dump();
    }
    EXPECT_TRUE(lines_starting(read_file(tmp_ / "foreign.log"), "report ").empty()) << read_file(tmp_ / "foreign.log");

    const std::vector<std::vector<std::string>> browsed = {
        {"https://example.invalid/?via=open"},
        {"https://example.invalid/docs?via=link"},
        {foreign_origin + "/pages/outside.html?via=blank"},
        {foreign_origin + "/pages/outside.html?via=location"},
        {foreign_origin + "/pages/outside.html?via=redirect"},
    };
    std::vector<std::vector<std::string>> received;
    test::wait_until([&] { return (received = test::recorded_launches(tmp_.path())).size() >= browsed.size(); }, 20s);
    auto expected = browsed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);

    const auto window = test::find_window(x_.display(), "Fennic");
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(test::request_close(x_.display(), window->id));
    EXPECT_EQ(shell.wait_for_exit(20s), 0);
}

TEST_F(BridgeEndToEnd, ExitWithCodeThreeEndsTheProgramWithStatusThreeAndStopsNode) {
    AdoptOrphans adopt;
    const auto bundle = test::stage_bundle(tmp_ / "bundle");
    test::ChildProcess shell(bundle.exe, {}, env("/pages/bridge.html?scenario=exit"));
    ASSERT_TRUE(test::wait_until([&] { return reported("exiting") || reported("error"); }, 90s)) << diagnostics();
    EXPECT_EQ(shell.wait_for_exit(30s), 3) << diagnostics();

    // The server wrote its own id when it started.
    const auto pids = lines_starting(read_file(log_path()), "pid ");
    ASSERT_EQ(pids.size(), 1u) << diagnostics();
    EXPECT_FALSE(test::process_alive(std::stoi(pids.front())));
    EXPECT_TRUE(AdoptOrphans::collected_by_its_parent(std::stoi(pids.front())))
        << "the server outlived the shell instead of being stopped by it";

    const auto found = reports();
    EXPECT_EQ(found.at("exit-bad-code")["error"],
              "invalid argument `code` of command `plugin:process|exit`: expected a whole number, found string");
    EXPECT_EQ(found.at("exit-missing-code")["error"],
              "invalid argument `code` of command `plugin:process|exit`: the command is missing the required key `code`");
}

// A process that became this one's child by adoption, ended by id if the
// test stops before it has.
class Adopted {
public:
    explicit Adopted(pid_t pid) : pid_(pid) {}
    ~Adopted() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Adopted(const Adopted&) = delete;
    Adopted& operator=(const Adopted&) = delete;

    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        test::wait_until(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
                }
                return status_.has_value();
            },
            limit);
        return status_;
    }

private:
    pid_t pid_;
    std::optional<int> status_;
};

TEST_F(BridgeEndToEnd, RestartStartsTheProgramAnewAfterTheOldOneHasLetGo) {
    AdoptOrphans adopt;
    const auto bundle = test::stage_bundle(tmp_ / "bundle");
    test::ChildProcess shell(bundle.exe, {}, env("/pages/bridge.html?scenario=restart"));

    // First run: the page asks for the restart; the program ends normally.
    ASSERT_TRUE(test::wait_until([&] { return reported("restart-run"); }, 90s)) << diagnostics();
    EXPECT_EQ(shell.wait_for_exit(30s), 0) << diagnostics();
    std::vector<std::string> pids = lines_starting(read_file(log_path()), "pid ");
    ASSERT_FALSE(pids.empty());
    const pid_t first_node = std::stoi(pids[0]);
    EXPECT_FALSE(test::process_alive(first_node));
    EXPECT_TRUE(AdoptOrphans::collected_by_its_parent(first_node));

    // The new instance outlives the old one, so it was adopted by this
    // process.
    std::optional<pid_t> restarted;
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (pid_t pid : test::child_pids(getpid())) {
                std::error_code ec;
                if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == bundle.exe) restarted = pid;
            }
            return restarted.has_value();
        },
        30s))
        << diagnostics();
    Adopted second(*restarted);
    EXPECT_NE(*restarted, shell.pid());

    // Second run: the page ends the program with 7.
    EXPECT_EQ(second.wait_for_exit(90s), 7) << diagnostics();
    pids = lines_starting(read_file(log_path()), "pid ");
    ASSERT_EQ(pids.size(), 2u) << diagnostics();
    EXPECT_FALSE(test::process_alive(std::stoi(pids[1])));
    EXPECT_TRUE(AdoptOrphans::collected_by_its_parent(std::stoi(pids[1])));

    std::vector<json> runs;
    for (const auto& line : lines_starting(read_file(log_path()), "report ")) runs.push_back(json::parse(line));
    ASSERT_EQ(runs.size(), 2u) << diagnostics();
    EXPECT_EQ(runs[0]["value"], 0);
    EXPECT_EQ(runs[1]["value"], 1);

    const auto boots = lines_starting(startup_log(), "================ app boot ================");
    EXPECT_EQ(boots.size(), 2u) << startup_log();
    EXPECT_EQ(lines_starting(startup_log(), "start_server: selected_port=").size(), 2u) << startup_log();
    // The new start had the environment and working folder of the first
    // (the port is chosen anew).
    const auto envs = lines_starting(read_file(log_path()), "env ");
    ASSERT_EQ(envs.size(), 2u);
    auto first_env = json::parse(envs[0]);
    auto second_env = json::parse(envs[1]);
    first_env.erase("PORT");
    second_env.erase("PORT");
    EXPECT_EQ(first_env, second_env);
}

}  // namespace
}  // namespace fennic
