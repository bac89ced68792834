// The bridge in a real WebKitGTK view, in a process of its own with its own
// X display: what only the program side can start (events it emits, channel
// messages, resource handles) and the window-label check with two windows.
#include <glib.h>
#include <gtk/gtk.h>

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "shell/application.h"
#include "shell/gtk/gtk_window.h"
#include "shell/page.h"
#include "support/linux/child_run.h"
#include "support/linux/fixture_reports.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"
#include "support/gtk/window_run.h"

namespace fennic::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

int live_resources = 0;

struct Counted : Resource {
    Counted() { ++live_resources; }
    ~Counted() override { --live_resources; }
};

// What the program's own listener heard.
std::vector<json> native_heard;

// The program's own commands with the program's services, made once.
bool program_command(App& app, Call& call) {
    static const CommandHandler program = commands::command_handler(commands::program_services());
    return program(app, call);
}

// The test's own commands, served before the program's commands.
bool test_commands(App& app, Call& call) {
    if (call.command == "test_make_resource") {
        call.reply.resolve(json(call.page->resources().add(std::make_shared<Counted>())));
    } else if (call.command == "test_live") {
        call.reply.resolve(json(live_resources));
    } else if (call.command == "test_channel") {
        const auto channel = channel_id(call.args["channel"]);
        if (!channel) {
            call.reply.reject("no channel");
            return true;
        }
        for (int i = 0; i < call.args["count"].get<int>(); ++i) {
            call.page->send_channel_message(*channel, json{{"i", i}}.dump());
        }
        call.reply.resolve(json(nullptr));
    } else if (call.command == "test_native_emit") {
        // A listener inside the program hears the event too; it stops
        // listening after the first, so the second emit reaches only pages.
        static std::uint64_t listener = 0;
        listener = app.listen("native-event", [&app](const json& payload) {
            native_heard.push_back(payload);
            app.unlisten(listener);
        });
        // Emitted later from the main loop, outside any call, as the program
        // does for a second launch.
        g_idle_add(
            [](gpointer data) {
                (void)static_cast<App*>(data)->emit("native-event", json{{"from", "native"}});
                (void)static_cast<App*>(data)->emit("native-event", json{{"from", "native again"}});
                return gboolean{G_SOURCE_REMOVE};
            },
            &app);
        call.reply.resolve(json(nullptr));
    } else {
        return program_command(app, call);
    }
    return true;
}

using test::in_own_display_run;
using test::WindowRun;

TEST(BridgeWindow, ProgramEventsChannelsResourceHandlesAndTheModuleInARealView) {
    if (!in_own_display_run()) return;

    WindowRun window_run;
    auto found = window_run.run(test_commands,
                                {{"main", "/pages/native.html"}, {"other", "/pages/native.html?window=other"}},
                                [](const std::map<std::string, json>& reports) {
                                    return reports.count("native-done") && reports.count("module") &&
                                           reports.count("other-window");
                                });
    ASSERT_EQ(found.count("error"), 0u) << found["error"].dump();
    EXPECT_EQ(found["native-event"]["value"], (json{{"event", "native-event"},
                                                    {"id", found["native-event"]["value"]["id"]},
                                                    {"payload", {{"from", "native"}}}}));
    EXPECT_EQ(native_heard, (std::vector<json>{json{{"from", "native"}}}));
    EXPECT_EQ(found["channel"]["value"]["messages"],
              json::parse(R"([{"i":0},{"i":1},{"i":2},{"i":3},{"i":4}])"));
    const auto& resources = found["resources"]["value"];
    EXPECT_NE(resources["first"], resources["second"]);
    EXPECT_EQ(resources["again"], "resource id " + resources["first"].dump() + " not found");
    EXPECT_EQ(resources["live"], 1);
    // The navigation dropped the first document's handle; the second
    // document's went with the window.
    EXPECT_EQ(found["native-done"]["value"], (json{{"liveAfterNavigation", 0}, {"live", 1}}));
    EXPECT_EQ(live_resources, 0);
    // The page API module works against the real bridge.
    EXPECT_EQ(found["module"]["value"], json::parse(R"({"isFennic":true,"version":"0.3.1","identifier":"com.fennic.bridge-test",
        "unknown":"command `no_such_command` not found","readSuccess":true,"event":{"via":"module"},
        "channel":[{"i":0},{"i":1}]})"));
    // The window that the capability does not name is refused.
    EXPECT_EQ(found["other-window"]["error"],
              "calls from the window `other` are not allowed by capability `main-capability`");
}

// A command that holds the thread in a nested loop, as a modal dialog does.
// Once inside, it tells the page, which then sends a second call. The loop
// ends when that call runs inside it (which must not happen) or after a
// while.
std::vector<std::string> order;
GMainLoop* modal_loop = nullptr;

bool modal_commands(App& app, Call& call) {
    if (call.command == "test_modal") {
        order.push_back("modal start");
        (void)app.emit("modal-running", nullptr);
        modal_loop = g_main_loop_new(nullptr, FALSE);
        const guint timer = g_timeout_add(
            1500, [](gpointer) { g_main_loop_quit(modal_loop); return gboolean{G_SOURCE_REMOVE}; }, nullptr);
        g_main_loop_run(modal_loop);
        if (g_main_context_find_source_by_id(nullptr, timer) != nullptr) g_source_remove(timer);
        g_main_loop_unref(modal_loop);
        modal_loop = nullptr;
        order.push_back("modal end");
        call.reply.resolve(json(nullptr));
    } else if (call.command == "test_mark") {
        order.push_back("mark");
        if (modal_loop != nullptr) g_main_loop_quit(modal_loop);
        call.reply.resolve(json(nullptr));
    } else if (call.command == "test_order") {
        call.reply.resolve(json(order));
    } else {
        return false;
    }
    return true;
}

TEST(BridgeWindow, CallsRunOneAtATimeEvenWhileACommandSpinsANestedLoop) {
    if (!in_own_display_run()) return;

    WindowRun window_run;
    auto found = window_run.run(modal_commands, {{"main", "/pages/modal.html"}},
                                [](const std::map<std::string, json>& reports) { return reports.count("modal") != 0; });
    ASSERT_EQ(found.count("error"), 0u) << found["error"].dump();
    EXPECT_EQ(found["modal"]["value"], json::array({"modal start", "modal end", "mark"}));
}

TEST(BridgeWindow, APageShownAgainByHistoryBackCanStillCall) {
    if (!in_own_display_run()) return;

    WindowRun window_run;
    auto found = window_run.run(nullptr, {{"main", "/pages/back.html"}},
                                [](const std::map<std::string, json>& reports) { return reports.count("after-back") != 0; });
    ASSERT_EQ(found.count("error"), 0u) << found["error"].dump();
    for (const char* name : {"before-navigation", "next-page", "after-back"}) {
        EXPECT_EQ(found[name], (json{{"name", name}, {"ok", true}, {"value", "0.3.1"}})) << name;
    }
    ASSERT_EQ(found.count("shown-again"), 1u);
}

// Large calls: what ran, how often, and with what.
std::map<std::string, int> large_runs;
std::vector<int> echoed;

bool large_commands(App& app, Call& call) {
    if (!call.command.starts_with("test_")) return program_command(app, call);
    ++large_runs[call.command];
    if (call.command == "test_echo") {
        echoed.push_back(call.args["n"].get<int>());
        const auto& data = call.args["data"].get_ref<const std::string&>();
        const std::string ends = data.size() >= 18 ? data.substr(0, 9) + data.substr(data.size() - 9) : data + data;
        json echo{{"n", call.args["n"]}, {"length", data.size()}, {"ends", ends}};
        if (call.args.contains("other")) echo["other"] = call.args["other"].get_ref<const std::string&>().size();
        if (call.args.contains("hashed")) {
            std::uint32_t hash = 0;
            for (const char c : data) hash = hash * 31u + static_cast<unsigned char>(c);
            echo["hash"] = hash;
        }
        call.reply.resolve(echo);
    } else if (call.command == "test_token") {
        call.reply.resolve(json(call.page->token()));
    } else if (call.command == "test_close_window") {
        // The window goes while this call runs and another waits behind it.
        gtk_widget_destroy(GTK_WIDGET(static_cast<gtk::GtkShellWindow*>(app.get_window("main"))->gtk_window()));
        call.reply.resolve(json("closed"));
    } else {
        return false;
    }
    return true;
}

TEST(BridgeWindow, LargeCallsTakeTheRequestAndOnlyTheBridgeScriptGetsThrough) {
    if (!in_own_display_run()) return;

    test::TempDir saved;
    WindowRun window_run;
    gchar* escaped = g_uri_escape_string(saved.path().c_str(), nullptr, TRUE);
    const std::string folder = escaped;
    g_free(escaped);
    // The program's payloads are decoded as they arrive, as in the program.
    auto found = window_run.run(large_commands, {{"main", "/pages/large.html?folder=" + folder}},
                                [](const std::map<std::string, json>&) { return false; }, {},
                                &commands::command_argument_decoder);
    ASSERT_EQ(found.count("error"), 0u) << found["error"].dump();

    ASSERT_EQ(found.count("echo"), 1u);
    EXPECT_EQ(found["echo"]["value"], json::parse(R"([
        {"n":1,"length":307200,"ends":"HEAD-TAILHEAD-TAIL"},
        {"n":2,"length":307200,"ends":"HEAD-TAILHEAD-TAIL","other":204800},
        {"n":3,"length":5,"ends":"shortshort"}])"));

    // The payload was decoded where it lay and written whole.
    EXPECT_EQ(found["saved"]["value"]["success"], true) << found["saved"].dump();
    const std::string written = test::read_file(saved / "large.bin");
    ASSERT_EQ(written.size(), 300000u);
    for (std::size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(written[i]), (i * 7 + (i >> 11)) & 255) << "byte " << i;
    }

    // Calls of many megabytes came in pieces, whole and in order.
    const auto& pieces = found["pieces"]["value"];
    EXPECT_EQ(pieces["saved"]["success"], true) << pieces.dump();
    const std::string many = test::read_file(saved / "pieces.bin");
    ASSERT_EQ(many.size(), 7000000u);
    for (std::size_t i = 0; i < many.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(many[i]), (i * 13 + (i >> 9)) & 255) << "byte " << i;
    }
    // Its faults are those of the payload decoded whole, and nothing is written.
    EXPECT_EQ(pieces["broken"], (json{{"success", false}, {"filePath", nullptr},
                                      {"error", "Failed to decode file payload: invalid symbol '*' (0x2A) at offset 2999998"}}));
    EXPECT_EQ(pieces["cut"], (json{{"success", false}, {"filePath", nullptr},
                                   {"error", "Failed to decode file payload: invalid padding: the last group has 3 symbols "
                                             "and must be padded with '=' to four (length 3999999)"}}));
    EXPECT_FALSE(std::filesystem::exists(saved / "broken.bin"));
    EXPECT_FALSE(std::filesystem::exists(saved / "cut.bin"));
    EXPECT_EQ(pieces["echo"]["n"], 11) << pieces.dump();
    EXPECT_EQ(pieces["echo"]["length"], pieces["expected"]["length"]) << pieces.dump();
    EXPECT_EQ(pieces["echo"]["hash"], pieces["expected"]["hash"]) << pieces.dump();

    const auto refused = [](const std::string& error) { return json{{"ok", false}, {"error", error}}; };
    const auto piece_refused = [&](const std::string& error) { return json{{"status", 200}, {"answer", refused(error)}}; };
    const auto& own_pieces = found["forged-pieces"]["value"];
    EXPECT_EQ(own_pieces["first"]["status"], 202) << own_pieces.dump();
    EXPECT_TRUE(own_pieces["first"]["answer"]["next"].is_string()) << own_pieces.dump();
    EXPECT_EQ(own_pieces["distinct"], 3) << own_pieces.dump();
    EXPECT_EQ(own_pieces["skip"], piece_refused("the piece starts at byte 800 but the call has 400 bytes so far"));
    EXPECT_EQ(own_pieces["afterSkip"], piece_refused("no call in pieces has this id"));
    EXPECT_EQ(own_pieces["oneOpen"], 202);
    EXPECT_EQ(own_pieces["twoOpen"], 202);
    EXPECT_EQ(own_pieces["misdirected"], piece_refused("the piece starts at byte 300 but the call has 400 bytes so far"));
    EXPECT_EQ(own_pieces["twoMiddle"], 202);
    EXPECT_EQ(own_pieces["twoEnd"],
              (json{{"status", 200}, {"answer", {{"ok", true}, {"value", {{"n", 9}, {"length", 2000}, {"ends", std::string(18, 'y')}}}}}}));
    EXPECT_EQ(own_pieces["oneAfter"], piece_refused("no call in pieces has this id"));
    const std::size_t longer = std::string(R"({"cmd":"test_echo","args":{"n":12},"tail":"data"})").size() + 1 + 100;
    EXPECT_EQ(own_pieces["tooLong"],
              piece_refused("the call's pieces are longer than the " + std::to_string(longer) + " bytes it declared"));
    EXPECT_EQ(own_pieces["orphanOpen"], 202);
    // The page that left a call unfinished has gone, and the call with it.
    EXPECT_EQ(found["orphan"]["value"]["oldPage"], piece_refused("the page that made this call has gone away"));
    EXPECT_EQ(found["orphan"]["value"]["thisPage"], piece_refused("no call in pieces has this id"));

    const auto& forged = found["forged"]["value"];
    EXPECT_EQ(forged["get"], refused("malformed bridge message"));
    EXPECT_EQ(forged["noStamp"], refused("malformed bridge message"));
    EXPECT_EQ(forged["guessedToken"], refused("the call names no page of this window"));
    EXPECT_EQ(forged["otherAllowedOrigin"], refused("the call's stamp does not match the origin of its request"));
    EXPECT_EQ(forged["liveToken"], (json{{"ok", true}, {"value", {{"n", 4}, {"length", 6}, {"ends", "forgedforged"}}}}));
    EXPECT_EQ(forged["crossFrameAsTop"], refused("the call's stamp does not match the origin of its request"));
    EXPECT_EQ(forged["crossFrameAsItself"], refused("calls from a frame inside the page are not allowed"));
    EXPECT_EQ(forged["sameFrameGuessing"], refused("the call names no page of this window"));

    EXPECT_EQ(found["retired"]["value"], refused("the page that made this call has gone away"));

    // Each call ran once; calls refused or left unfinished never ran (of
    // the calls in pieces only n 9 and 11 were completed), nor did the call
    // waiting when the window closed.
    EXPECT_EQ(large_runs, (std::map<std::string, int>{{"test_echo", 6}, {"test_token", 2}, {"test_close_window", 1}}));
    EXPECT_EQ(echoed, (std::vector<int>{1, 2, 3, 11, 4, 9}));
}

// A page's string reaches a command the same way whichever road its call
// takes: a lone surrogate becomes U+FFFD in a small call (whose JSON
// escapes it) as in a large one (whose raw text the page encodes as UTF-8),
// and a pair stays the character it makes.
bool text_echo(App& app, Call& call) {
    if (call.command != "test_echo_text") return program_command(app, call);
    call.reply.resolve(call.args["text"]);
    return true;
}

TEST(BridgeWindow, LoneSurrogatesBecomeTheReplacementCharacterOnBothRoads) {
    if (!in_own_display_run()) return;

    WindowRun window_run;
    auto found = window_run.run(text_echo, {{"main", "/pages/surrogates.html"}},
                                [](const std::map<std::string, json>& reports) { return reports.count("surrogates") != 0; });
    ASSERT_EQ(found.count("error"), 0u) << found["error"].dump();
    const auto& results = found["surrogates"]["value"];
    struct Case {
        const char* name;
        json code_points;  // between the marks "<" and ">"
    };
    const Case cases[] = {
        {"loneHigh", {"fffd"}},
        {"loneLow", {"fffd"}},
        {"pair", {"1f600"}},
        {"reversedPair", {"fffd", "fffd"}},
    };
    for (const auto& c : cases) {
        json expected = json::array({"3c"});
        for (const auto& point : c.code_points) expected.push_back(point);
        expected.push_back("3e");
        for (const char* road : {"small", "large"}) {
            EXPECT_EQ(results[c.name][road], (json{{"ok", true}, {"value", expected}})) << c.name << " " << road;
        }
    }
}

// An extension that brings a permission set of its own: the shell gathers it
// while the application is built, the page's capability names it, and the
// page reaches the set's commands and no other of the extension's.
TEST(BridgeWindow, AnExtensionsOwnPermissionSetReachesThePage) {
    if (!in_own_display_run()) return;

    Extension diagnostics;
    diagnostics.name = "diagnostics";
    diagnostics.commands["plugin:diagnostics|ping"] = [](App&, Call& call) {
        call.reply.resolve(json{{"pong", call.args}});
    };
    diagnostics.commands["plugin:diagnostics|dump"] = [](App&, Call& call) { call.reply.resolve(json("secrets")); };
    diagnostics.permission_sets["diagnostics:default"] = {"plugin:diagnostics|ping"};

    const json calls = json::array({
        {{"name", "ping"}, {"command", "plugin:diagnostics|ping"}, {"args", {{"n", 1}}}},
        {{"name", "dump"}, {"command", "plugin:diagnostics|dump"}, {"args", json::object()}},
        {{"name", "version"}, {"command", "plugin:app|version"}, {"args", json::object()}},
    });
    gchar* escaped = g_uri_escape_string(calls.dump().c_str(), nullptr, FALSE);
    const std::string page = std::string("/pages/calls.html?calls=") + escaped;
    g_free(escaped);

    WindowRun window_run;
    auto found = window_run.run(program_command, {{"main", page}},
                                [](const std::map<std::string, json>& reports) { return reports.count("done") != 0; },
                                {diagnostics});
    ASSERT_EQ(found.count("error"), 0u) << found["error"].dump();
    EXPECT_EQ(found["ping"]["value"], (json{{"pong", {{"n", 1}}}})) << found["ping"].dump();
    EXPECT_EQ(found["dump"]["error"],
              "command `plugin:diagnostics|dump` is not allowed by capability `main-capability`");
    EXPECT_EQ(found["version"]["value"], "0.3.1");
}

}  // namespace
}  // namespace fennic::shell
