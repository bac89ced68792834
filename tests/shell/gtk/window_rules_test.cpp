// What a real WebKitGTK window of the shell lets a page and a user do beyond
// the page itself: its context menu, and where it may go once the program's
// server is gone. Each case runs in a process of its own with its own X
// display.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/gtk/gtk_window.h"
#include "support/linux/fixture_reports.h"
#include "support/linux/processes.h"
#include "support/gtk/notification_daemon.h"
#include "support/gtk/window_run.h"
#include "support/gtk/x11_windows.h"

namespace fennic::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::in_own_display_run;
using test::WindowRun;

bool no_commands(App&, Call&) { return false; }

gtk::GtkShellWindow& main_window(App& app) { return *dynamic_cast<gtk::GtkShellWindow*>(app.get_window("main")); }
WebKitWebView* main_view(App& app) { return WEBKIT_WEB_VIEW(main_window(app).pane().widget()); }

unsigned long x_window_of(App& app) {
    return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(main_window(app).gtk_window())));
}

// A scenario's steps, each run from the loop once the one before it is
// done; the run ends after the last.
struct Steps {
    std::vector<std::function<bool()>> steps;  // true: done, go on
    std::size_t next = 0;
    bool finished() {
        while (next < steps.size() && steps[next]()) ++next;
        return next == steps.size();
    }
};

// Counts the emissions of a signal of the views before any handler runs.
struct EmissionCount {
    int count = 0;
    std::vector<int> arguments;  // the first enum argument after the instance's, per emission
};

gboolean count_emission(GSignalInvocationHint*, guint n_values, const GValue* values, gpointer data) {
    auto* counted = static_cast<EmissionCount*>(data);
    ++counted->count;
    if (n_values > 2 && G_VALUE_HOLDS_ENUM(&values[2])) counted->arguments.push_back(g_value_get_enum(&values[2]));
    return TRUE;
}

void count_emissions(const char* signal, EmissionCount& counted) {
    g_signal_add_emission_hook(g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW), 0, &count_emission, &counted, nullptr);
}

// The menus that reach a handler connected after the shell's, by their
// entries' stock actions; the test's handler then shows nothing.
std::vector<std::vector<WebKitContextMenuAction>> menus_seen;

gboolean record_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuAction> actions;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    }
    menus_seen.push_back(std::move(actions));
    return TRUE;
}

bool has_any(const std::vector<WebKitContextMenuAction>& actions, const std::set<WebKitContextMenuAction>& wanted) {
    for (const auto action : actions) {
        if (wanted.count(action) != 0) return true;
    }
    return false;
}

const std::set<WebKitContextMenuAction> kNavigation{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                                                    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                                                    WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD};

// A right click, as a user makes it, on the plain page and then on its text
// field: the page's menu offers no navigation at all (and so is not shown),
// the field's keeps its editing.
TEST(WindowRules, TheContextMenuOffersEditingButNoNavigation) {
    if (!in_own_display_run()) return;

    WindowRun window_run;
    window_run.guard_home();
    EmissionCount menus;
    Steps steps;
    steps.steps = {
        [&] {
            if (test::reports_in(window_run.log()).count("ready") == 0) return false;
            g_signal_connect(main_view(*window_run.app()), "context-menu", G_CALLBACK(&record_menu), nullptr);
            count_emissions("context-menu", menus);
            return test::click_in_window(std::getenv("DISPLAY"), x_window_of(*window_run.app()), 600, 400, 3);
        },
        [&] {
            if (menus.count < 1) return false;
            return test::click_in_window(std::getenv("DISPLAY"), x_window_of(*window_run.app()), 100, 30, 3);
        },
        [&] { return menus.count >= 2; },
    };
    const auto found = window_run.run(no_commands, {{"main", "/pages/context-menu.html"}},
                                      [&](const std::map<std::string, json>&) { return steps.finished(); });
    ASSERT_EQ(found.count("error"), 0u) << found.at("error").dump();
    ASSERT_EQ(menus.count, 2);

    // The plain page's menu, if it reached the test at all, has no
    // navigation; the field's is the one the test saw last.
    ASSERT_FALSE(menus_seen.empty());
    for (const auto& actions : menus_seen) EXPECT_FALSE(has_any(actions, kNavigation));
    EXPECT_EQ(menus_seen.size(), 1u) << "the plain page's menu holds nothing and is not shown";
    const auto& field = menus_seen.back();
    EXPECT_TRUE(has_any(field, {WEBKIT_CONTEXT_MENU_ACTION_PASTE}));
    EXPECT_TRUE(has_any(field, {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
    EXPECT_TRUE(has_any(field, {WEBKIT_CONTEXT_MENU_ACTION_COPY}));
}

// The server is killed under the window, the shell's notice replaces the
// page, and another server takes the freed port. Whatever asks the window to
// load its home address again (the engine's reload, the page's own
// location.reload(), an assignment) reaches nobody; a request the notice
// page makes itself shows that the new server was reachable all along. The
// notice stays, and its button, clicked as a user does, is still the way
// back.
TEST(WindowRules, UnderTheNoticeNothingLoadsFromTheHomeOriginsNewOwner) {
    if (!in_own_display_run()) return;

    WindowRun window_run;
    window_run.guard_home();
    test::TempDir foreign_dir;
    const fs::path foreign_log = foreign_dir / "foreign.log";
    std::unique_ptr<test::ChildProcess> foreign;
    EmissionCount decisions;
    bool restart_pressed = false;
    auto navigation_decisions = [&] {
        int n = 0;
        for (const int type : decisions.arguments) n += type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
        return n;
    };
    Steps steps;
    steps.steps = {
        [&] { return test::reports_in(window_run.log()).count("ready") != 0; },
        [&] {
            // The program's server ends on its own.
            const auto pids = test::lines_starting(test::read_file(window_run.log()), "pid ");
            if (pids.empty()) return false;
            ::kill(static_cast<pid_t>(std::stol(pids.front())), SIGKILL);
            ShellNotice notice;
            notice.heading = "Stopped";
            notice.text = "The server stopped.";
            notice.button = "Restart";
            notice.on_button = [&restart_pressed] { restart_pressed = true; };
            EXPECT_TRUE(main_window(*window_run.app()).show_notice(notice).ok());
            return true;
        },
        [&] {
            // The new owner of the port, once the old one has let it go.
            if (foreign && test::read_file(foreign_log).find("listening") != std::string::npos) return true;
            if (foreign && !foreign->wait_for_exit(0ms).has_value()) return false;
            const std::string port = window_run.address().substr(window_run.address().rfind(':') + 1);
            foreign = std::make_unique<test::ChildProcess>(
                test::node_binary(), std::vector<std::string>{(fs::path(FENNIC_TEST_FIXTURES) / "server/server.js").string()},
                test::EnvList{{"PORT", port}, {"HOSTNAME", "127.0.0.1"}, {"FIXTURE_LOG", foreign_log.string()}});
            return false;
        },
        [&] {
            WebKitWebView* view = main_view(*window_run.app());
            const char* title = webkit_web_view_get_title(view);
            if (title == nullptr || std::string(title) != "Stopped" || webkit_web_view_is_loading(view)) return false;
            count_emissions("decide-policy", decisions);
            webkit_web_view_reload(view);
            return true;
        },
        [&] {
            if (navigation_decisions() < 1) return false;
            webkit_web_view_evaluate_javascript(main_view(*window_run.app()), "location.reload()", -1, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            return true;
        },
        [&] {
            if (navigation_decisions() < 2) return false;
            webkit_web_view_evaluate_javascript(main_view(*window_run.app()), "location.assign('/pages/calls.html')",
                                                -1, nullptr, nullptr, nullptr, nullptr, nullptr);
            return true;
        },
        [&] {
            if (navigation_decisions() < 3) return false;
            webkit_web_view_evaluate_javascript(main_view(*window_run.app()), "fetch('/sentinel')", -1, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            return true;
        },
        [&] {
            if (test::read_file(foreign_log).find("request GET /sentinel") == std::string::npos) return false;
            // The button sits in the middle of the window.
            const char* title = webkit_web_view_get_title(main_view(*window_run.app()));
            EXPECT_STREQ(title, "Stopped") << "the notice is gone";
            return test::click_in_window(std::getenv("DISPLAY"), x_window_of(*window_run.app()), 400, 300);
        },
        [&] { return restart_pressed; },
    };
    const auto found = window_run.run(no_commands, {{"main", "/pages/context-menu.html"}},
                                      [&](const std::map<std::string, json>&) { return steps.finished(); });
    ASSERT_EQ(found.count("error"), 0u) << found.at("error").dump();
    const auto requests = test::lines_starting(test::read_file(foreign_log), "request ");
    EXPECT_EQ(requests, std::vector<std::string>{"GET /sentinel"}) << test::read_file(foreign_log);
}

// A page of the program's own server asks for what pages can ask for: it
// may show notifications, which reach the desktop's notification service,
// and has nothing else.
TEST(WindowRules, TheProgramsPagesMayNotifyAndHaveNoOtherPermission) {
    if (!in_own_display_run()) return;

    // With a session bus the toolkit would also start the accessibility
    // bus, which nobody here uses and which would outlive the test.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    test::NotificationDaemon desktop;
    ASSERT_TRUE(desktop.ready());
    WindowRun window_run;
    window_run.guard_home();
    bool clicked = false;
    const auto found = window_run.run(no_commands, {{"main", "/pages/permissions.html"}},
                                      [&](const std::map<std::string, json>& reports) {
                                          // The page asks on a user's click: script the engine runs for the
                                          // program counts as one.
                                          if (reports.count("ready") != 0 && !clicked) {
                                              clicked = true;
                                              webkit_web_view_evaluate_javascript(
                                                  main_view(*window_run.app()), "document.getElementById('ask').click()",
                                                  -1, nullptr, nullptr, nullptr, nullptr, nullptr);
                                          }
                                          return reports.count("permissions") != 0 &&
                                                 (reports.at("permissions")["notification"] != "granted" ||
                                                  !desktop.shown().empty());
                                      });
    ASSERT_EQ(found.count("error"), 0u) << found.at("error").dump();
    const auto& answers = found.at("permissions");
    EXPECT_EQ(answers["notification"], "granted") << answers.dump();
    EXPECT_EQ(answers["permission"], "granted") << answers.dump();
    EXPECT_EQ(answers["geolocation"], "error 1") << "PERMISSION_DENIED; " << answers.dump();
    // Refused, or not offered at all (an engine built without media capture
    // finds no device to match).
    EXPECT_TRUE(answers["camera"] == "NotAllowedError" || answers["camera"] == "OverconstrainedError" ||
                answers["camera"] == "unavailable")
        << answers.dump();
    ASSERT_EQ(desktop.shown().size(), 1u);
    EXPECT_EQ(desktop.shown()[0].summary, "Fennic test");
    EXPECT_EQ(desktop.shown()[0].body, "from the page");
}

// Where the program's page takes its frame from, and whether the page has
// been allowed to notify before the frame asks.
struct FrameCase {
    const char* name;
    bool second_server;  // a second server on another port of 127.0.0.1
    const char* host;    // the frame's host name
    bool own_origin;     // the frame is the program's own origin
    bool page_first;
};

void PrintTo(const FrameCase& frame, std::ostream* out) { *out << frame.name; }

class FrameNotification : public ::testing::TestWithParam<FrameCase> {};

// The program's page holds a frame over all of it, and a user's click
// reaches that frame, which asks to notify and then tries to show one
// whatever the answer. A frame of another origin gets neither, whether or
// not the page itself has been allowed already; a frame of the program's
// own origin is the program's and may. The page asks and notifies last in
// any case: everything comes from the one web process through the one bus
// connection in the order it was made, so once the page's last notification
// has arrived any of the frame's would have too.
TEST_P(FrameNotification, OnlyAFrameOfTheProgramsOwnOriginMayNotify) {
    if (!in_own_display_run()) return;
    const auto& frame = GetParam();

    ::setenv("NO_AT_BRIDGE", "1", 1);
    test::NotificationDaemon desktop;
    ASSERT_TRUE(desktop.ready());
    test::TempDir foreign_dir;
    const fs::path foreign_log = foreign_dir / "foreign.log";
    std::unique_ptr<test::ChildProcess> foreign;
    std::string page = std::string("/pages/notify-host.html?host=") + frame.host;
    if (frame.second_server) {
        foreign = std::make_unique<test::ChildProcess>(
            test::node_binary(), std::vector<std::string>{(fs::path(FENNIC_TEST_FIXTURES) / "server/server.js").string()},
            test::EnvList{{"PORT", "0"},
                          {"HOSTNAME", "127.0.0.1"},
                          {"FIXTURE_LOG", foreign_log.string()},
                          {"FIXTURE_PAGES", (fs::path(FENNIC_TEST_FIXTURES) / "server/pages").string()}});
        std::string port;
        ASSERT_TRUE(test::wait_until(
            [&] {
                const auto text = test::read_file(foreign_log);
                const auto at = text.find("listening ");
                const auto end = at == std::string::npos ? at : text.find('\n', at);
                if (end == std::string::npos) return false;
                const auto colon = text.rfind(':', end);
                port = text.substr(colon + 1, end - colon - 1);
                return true;
            },
            20s));
        page += "&port=" + port;
    }

    WindowRun window_run;
    window_run.guard_home();
    const auto frame_log = [&] { return frame.second_server ? foreign_log : window_run.log(); };
    const auto page_asked = [&](int times) {
        const auto reports = test::reports_in(window_run.log());
        return reports.count("permissions") != 0 && reports.at("permissions")["asked"] == times;
    };
    // A press of the page's own button, as the program's script makes it:
    // the engine counts it as the user's.
    const auto press_page_button = [&] {
        webkit_web_view_evaluate_javascript(main_view(*window_run.app()), "document.getElementById('ask').click()",
                                            -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        return true;
    };
    // A user's click in the middle of the window lands on the frame.
    const auto click_frame = [&] {
        return test::click_in_window(std::getenv("DISPLAY"), x_window_of(*window_run.app()), 400, 300);
    };
    const int page_presses = frame.page_first ? 2 : 1;
    Steps steps;
    steps.steps.push_back([&] { return test::reports_in(window_run.log()).count("ready") != 0; });
    if (frame.page_first) {
        steps.steps.push_back(press_page_button);
        steps.steps.push_back([&] { return page_asked(1) && !desktop.shown().empty(); });
    }
    steps.steps.push_back(click_frame);
    steps.steps.push_back([&] { return test::reports_in(frame_log()).count("frame-permissions") != 0; });
    steps.steps.push_back(press_page_button);
    steps.steps.push_back([&] {
        if (!page_asked(page_presses)) return false;
        if (test::reports_in(window_run.log()).at("permissions")["notification"] != "granted") return true;
        // The page was allowed: its notification is on its way.
        std::size_t expected = static_cast<std::size_t>(page_presses);
        if (frame.own_origin) ++expected;
        return desktop.shown().size() >= expected;
    });
    const auto found = window_run.run(no_commands, {{"main", page}},
                                      [&](const std::map<std::string, json>&) { return steps.finished(); });
    ASSERT_EQ(found.count("error"), 0u) << found.at("error").dump();

    const auto frame_reports = test::reports_in(frame_log());
    ASSERT_EQ(frame_reports.count("frame-permissions"), 1u) << test::read_file(frame_log());
    const auto& asked = frame_reports.at("frame-permissions");
    EXPECT_EQ(asked["notification"], json(frame.own_origin ? "granted" : "denied")) << asked.dump();
    EXPECT_EQ(asked["permission"] == "granted", frame.own_origin) << asked.dump();
    EXPECT_EQ(found.at("permissions")["notification"], json("granted")) << found.at("permissions").dump();

    std::vector<std::string> bodies;
    for (const auto& shown : desktop.shown()) bodies.push_back(shown.body);
    std::vector<std::string> expected;
    if (frame.page_first) expected.push_back("from the page");
    if (frame.own_origin) expected.push_back("from the frame");
    expected.push_back("from the page");
    EXPECT_EQ(bodies, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameNotification,
    ::testing::Values(FrameCase{"AnotherPort", true, "127.0.0.1", false, false},
                      FrameCase{"AnotherPortOnceThePageMay", true, "127.0.0.1", false, true},
                      FrameCase{"AnotherHostName", false, "localhost", false, false},
                      FrameCase{"AnotherHostNameOnceThePageMay", false, "localhost", false, true},
                      FrameCase{"OwnOrigin", false, "127.0.0.1", true, false}),
    [](const ::testing::TestParamInfo<FrameCase>& param) { return std::string(param.param.name); });

// Times the engine was asked to show its inspector, in a window or
// attached; the test's handler then shows nothing.
int inspector_shown = 0;

gboolean record_inspector(WebKitWebInspector*, gpointer) {
    ++inspector_shown;
    return TRUE;
}

// A right click on the text field, then F12 and "a" on the keyboard: only
// the window with developer tools (a development build's) offers "Inspect
// Element" and opens the inspector on F12, which its page then never sees.
// Without them F12 is the page's like any other key, and the "a" after it
// tells that the key has been dealt with.
class WindowInspector : public ::testing::TestWithParam<bool> {};

TEST_P(WindowInspector, OnlyAWindowWithDeveloperToolsOffersTheInspector) {
    if (!in_own_display_run()) return;
    const bool developer_tools = GetParam();

    WindowRun window_run;
    window_run.guard_home();
    if (developer_tools) window_run.developer_tools();
    EmissionCount menus;
    bool developer_extras = false;
    Steps steps;
    steps.steps = {
        [&] {
            if (test::reports_in(window_run.log()).count("ready") == 0) return false;
            WebKitWebView* view = main_view(*window_run.app());
            developer_extras = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)) != FALSE;
            g_signal_connect(view, "context-menu", G_CALLBACK(&record_menu), nullptr);
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
            g_signal_connect(inspector, "open-window", G_CALLBACK(&record_inspector), nullptr);
            g_signal_connect(inspector, "attach", G_CALLBACK(&record_inspector), nullptr);
            count_emissions("context-menu", menus);
            return test::click_in_window(std::getenv("DISPLAY"), x_window_of(*window_run.app()), 100, 30, 3);
        },
        [&] {
            if (menus.count < 1) return false;
            // A left click gives the field the keyboard.
            return test::click_in_window(std::getenv("DISPLAY"), x_window_of(*window_run.app()), 100, 30, 1) &&
                   test::press_keys(std::getenv("DISPLAY"), {"F12", "a"});
        },
        [&] {
            return test::reports_in(window_run.log()).count("key-a") != 0 &&
                   (!developer_tools || inspector_shown > 0);
        },
    };
    const auto found = window_run.run(no_commands, {{"main", "/pages/developer-tools.html"}},
                                      [&](const std::map<std::string, json>&) { return steps.finished(); });
    ASSERT_EQ(found.count("error"), 0u) << found.at("error").dump();

    ASSERT_EQ(menus_seen.size(), 1u) << "the field's menu keeps its editing entries and is shown";
    const auto& field = menus_seen.back();
    EXPECT_TRUE(has_any(field, {WEBKIT_CONTEXT_MENU_ACTION_PASTE}));
    EXPECT_EQ(has_any(field, {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}), developer_tools);
    EXPECT_EQ(developer_extras, developer_tools);
    EXPECT_EQ(inspector_shown > 0, developer_tools);
    EXPECT_EQ(found.count("key-F12"), developer_tools ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Build, WindowInspector, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Development") : std::string("Normal");
                         });

}  // namespace
}  // namespace fennic::shell
