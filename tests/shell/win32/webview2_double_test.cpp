// The Windows shell's WebView2 code (environment, view, page bridge,
// navigation guard) run for real under Wine against the test double of the
// WebView2 loader that sits beside this test program in place of
// Microsoft's (tests/support/win32/webview2_loader_double.cpp). The double
// records what the shell does to the view and raises the view's events as a
// page and its user would: web messages with the document's address as their
// Source, navigations, new-window requests, a new document.
//
// The main window is the program's own (create_main_window on port 5003, the
// built-in configuration's capability); nothing listens on that port, since
// the double loads no page.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/app_config.h"
#include "app/app_names.h"
#include "app/setup.h"
#include "commands/dispatch.h"
#include "shell/application.h"
#include "shell/page_api_script.h"
#include "shell/process_control.h"
#include "shell/win32/webview2_bridge.h"
#include "shell/win32/webview2_downloads.h"
#include "shell/win32/webview2_navigation_guard.h"
#include "shell/win32/win32_application.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "support/win32/webview2_double.h"
#include "sys/paths.h"
#include "sys/win32/wide_text.h"
#include "update/updater_extension.h"

namespace fennic::shell {
namespace {

using nlohmann::json;
using test::WebView2Double;

constexpr std::uint16_t kPort = 5003;
constexpr const char* kHome = "http://127.0.0.1:5003/";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

WebView2Double the_double() {
    auto found = WebView2Double::loaded();
    if (!found) {
        ADD_FAILURE() << "the loader beside this program is not the test double";
        std::abort();
    }
    return *found;
}

json journal() { return json::parse(the_double().journal()); }

// The journal's entries for one call name, in order.
std::vector<json> entries(const json& all, const std::string& call) {
    std::vector<json> found;
    for (const auto& entry : all) {
        if (entry["call"] == call) found.push_back(entry);
    }
    return found;
}

// Where an entry first occurs in the journal; -1 when it does not.
long position(const json& all, const std::string& call) {
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]["call"] == call) return static_cast<long>(i);
    }
    return -1;
}

// What the shell posted to the page, split into token and JSON.
struct Posted {
    std::string token;
    json body;
};
std::vector<Posted> posted(const json& all) {
    std::vector<Posted> found;
    for (const auto& entry : entries(all, "PostWebMessageAsString")) {
        const std::string text = entry["message"];
        const auto cut = text.find('\n');
        found.push_back(Posted{text.substr(0, cut), json::parse(text.substr(cut + 1))});
    }
    return found;
}

// The replies posted for call `id`.
std::vector<json> replies_to(const json& all, std::uint64_t id) {
    std::vector<json> found;
    for (const auto& message : posted(all)) {
        if (message.body["kind"] == "reply" && message.body["id"] == id) {
            EXPECT_EQ(message.token, kToken);
            found.push_back(message.body["reply"]);
        }
    }
    return found;
}

// A call as the page API script posts it.
std::string posted_call(std::uint64_t id, const json& call, const std::string& token = kToken) {
    return token + "\n" + std::to_string(id) + "\n" + call.dump();
}

ShellSettings program_settings() {
    const auto config = app::make_app_configuration();
    return ShellSettings{config.product_name, config.version, config.identifier, config.capability};
}

// Records what the browser was asked to open.
class RecordingOpener final : public sys::Opener {
public:
    Result<void> open(const std::string& target) override {
        opened.push_back(target);
        return {};
    }
    std::vector<std::string> opened;
};

// The save dialog as the user answers it: what it was asked, and the
// answers, one per download in turn (nothing: cancelled).
class AnsweringDialogs final : public sys::Dialogs {
public:
    std::optional<std::filesystem::path> choose_save_path(const sys::SaveDialogRequest& request) override {
        asked.push_back(request);
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::optional<std::filesystem::path> choose_folder() override { return std::nullopt; }
    std::vector<std::optional<std::filesystem::path>> answers;
    std::vector<sys::SaveDialogRequest> asked;
};

// Lends the test's dialogs to one download.
class LentDialogs final : public sys::Dialogs {
public:
    explicit LentDialogs(sys::Dialogs& dialogs) : dialogs_(dialogs) {}
    std::optional<std::filesystem::path> choose_save_path(const sys::SaveDialogRequest& request) override {
        return dialogs_.choose_save_path(request);
    }
    std::optional<std::filesystem::path> choose_folder() override { return dialogs_.choose_folder(); }

private:
    sys::Dialogs& dialogs_;
};

class ShellBinding final : public win32::ViewBinding {
public:
    ShellBinding(std::unique_ptr<win32::WebView2Bridge> bridge, std::unique_ptr<win32::NavigationGuard> guard,
                 std::unique_ptr<win32::DownloadSaver> downloads = nullptr)
        : bridge_(std::move(bridge)), guard_(std::move(guard)), downloads_(std::move(downloads)) {}
    void emit(const std::string& event, const std::string& payload_json) override { bridge_->emit(event, payload_json); }

private:
    std::unique_ptr<win32::WebView2Bridge> bridge_;
    std::unique_ptr<win32::NavigationGuard> guard_;
    std::unique_ptr<win32::DownloadSaver> downloads_;
};

// The program's shell with the main window on it. Steps run one by one as
// tasks of the loop once the window exists, each after what the ones before
// it queued; then the loop ends. By default the shell is the one
// build_application makes; with an opener, the guard and the bridge are
// attached as it does but the guard's browser is the opener, so that no
// browser starts; with dialogs, downloads are saved as it does but asked of
// those dialogs, so that the test plays the user. A development window is
// the one a development build opens on its dev server (at the same address).
class Program {
public:
    using Step = std::function<void(App&)>;
    enum class MainWindow { Program, Development };

    explicit Program(std::vector<Step> steps, sys::Opener* opener = nullptr, sys::Dialogs* dialogs = nullptr,
                     MainWindow main_window = MainWindow::Program)
        : steps_(std::move(steps)) {
        Builder builder;
        // The extensions whose permission sets the capability names; no
        // test here checks for an update.
        builder.extensions.push_back(process_control_extension());
        builder.extensions.push_back(update::updater_extension([] { return update::UpdaterConfig{}; }, {}));
        builder.command_handler = [this, program = commands::command_handler(
                                             commands::program_services(app::app_names()))](App& app, Call& call) {
            reached.push_back(call.command);
            if (call.command == "test_echo") {
                call.reply.resolve(call.args);
                return true;
            }
            return program(app, call);
        };
        builder.setup = [this, main_window](App& app) -> Result<void> {
            auto created = main_window == MainWindow::Development ? app::create_development_window(app, kHome)
                                                                  : app::create_main_window(app, kPort);
            if (!created) {
                window_error = created.error();
                return created;
            }
            next(app, 0);
            return {};
        };
        if (opener == nullptr && dialogs == nullptr) {
            auto built = build_application(std::move(builder), program_settings());
            if (!built) {
                ADD_FAILURE() << built.error();
                return;
            }
            application_ = std::move(*built);
            return;
        }
        if (opener == nullptr) opener = &quiet_browser_;
        win32::Win32Options options;
        options.bind_view = [opener, dialogs](win32::Win32Application& app, const Bridge& core,
                                              ICoreWebView2Controller*, ICoreWebView2* view,
                                              const std::string& label, const std::optional<Origin>& home,
                                              bool)
            -> Result<std::unique_ptr<win32::ViewBinding>> {
            if (!home) return make_error("the main window has no home origin");
            auto guard = win32::NavigationGuard::attach(view, *home, *opener);
            if (!guard) return make_error(guard.error());
            auto bridge = win32::WebView2Bridge::attach(app, core, label, view, home);
            if (!bridge) return make_error(bridge.error());
            std::unique_ptr<win32::DownloadSaver> downloads;
            if (dialogs != nullptr) {
                auto saver = win32::DownloadSaver::attach(
                    view, [dialogs] { return std::unique_ptr<sys::Dialogs>(new LentDialogs(*dialogs)); },
                    [&app](std::function<void()> task) { return app.post_to_main(std::move(task)); });
                if (!saver) return make_error(saver.error());
                downloads = std::move(*saver);
            }
            return std::unique_ptr<win32::ViewBinding>(
                new ShellBinding(std::move(*bridge), std::move(*guard), std::move(downloads)));
        };
        auto app = std::make_unique<win32::Win32Application>(std::move(builder), program_settings(), std::move(options));
        if (auto ready = app->initialise(); !ready) {
            ADD_FAILURE() << ready.error();
            return;
        }
        application_ = std::move(app);
    }

    // The loop's exit status.
    int run() {
        if (!application_) return -1;
        return application_->run([](App&, RunEvent) {});
    }

    std::vector<std::string> reached;  // calls that reached the program's command handler
    std::string window_error;

private:
    void next(App& app, std::size_t step) {
        app.post_to_main([this, &app, step] {
            if (step == steps_.size()) return app.request_exit(0);
            steps_[step](app);
            next(app, step + 1);
        });
    }

    std::vector<Step> steps_;
    RecordingOpener quiet_browser_;
    std::unique_ptr<Application> application_;
};

TEST(WebView2Double, ThePageApiIsInPlaceBeforeTheFirstNavigationToTheServer) {
    json seen;
    Program program({[&seen](App&) { seen = journal(); }});
    ASSERT_EQ(program.run(), 0) << program.window_error;

    // The environment keeps its data (cookies, web storage, cache) in the
    // application's local-data folder, which the purge deletes.
    const auto environment = entries(seen, "CreateCoreWebView2EnvironmentWithOptions");
    ASSERT_EQ(environment.size(), 1u) << seen.dump(1);
    const std::string folder = environment[0]["userDataFolder"];
    const auto local = sys::local_app_data_dir();
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(folder, sys::path_to_text(*local / "com.fennic.moxtel" / "webview2"));

    // The page API script, exactly as shipped, is registered and its
    // registration has completed before the one navigation, which goes to the
    // server's address.
    const auto scripts = entries(seen, "AddScriptToExecuteOnDocumentCreated");
    ASSERT_EQ(scripts.size(), 1u) << seen.dump(1);
    EXPECT_EQ(scripts[0]["script"], std::string(shell::webview2_page_api_script()));
    const auto navigations = entries(seen, "Navigate");
    ASSERT_EQ(navigations.size(), 1u) << seen.dump(1);
    EXPECT_EQ(navigations[0]["uri"], kHome);
    const long navigated = position(seen, "Navigate");
    EXPECT_LT(position(seen, "AddScriptToExecuteOnDocumentCreated completed"), navigated);
    // Every handler of the bridge and the guard is there before the first
    // document starts.
    for (const char* added : {"add_NavigationStarting", "add_FrameNavigationStarting", "add_NewWindowRequested",
                              "add_WebMessageReceived", "add_ContentLoading", "add_DownloadStarting",
                              "add_ContextMenuRequested"}) {
        const long at = position(seen, added);
        EXPECT_NE(at, -1) << added;
        EXPECT_LT(at, navigated) << added;
    }
    // The view fills the window's client area.
    const auto bounds = entries(seen, "put_Bounds");
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.back()["bounds"][0], 0);
    EXPECT_EQ(bounds.back()["bounds"][1], 0);
    EXPECT_GT(bounds.back()["bounds"][2], 0);
    EXPECT_GT(bounds.back()["bounds"][3], 0);
    // The browser's own keys (reload, history, find, print) are off before
    // the first document; the shell uses nothing the double lacks and never
    // runs script text in the page.
    const auto keys = entries(seen, "put_AreBrowserAcceleratorKeysEnabled");
    ASSERT_EQ(keys.size(), 1u) << seen.dump(1);
    EXPECT_FALSE(keys[0]["value"].get<bool>());
    EXPECT_LT(position(seen, "put_AreBrowserAcceleratorKeysEnabled"), navigated);
    // The runtime's developer tools are on unless turned off; the program's
    // window never has them.
    const auto dev_tools = entries(seen, "put_AreDevToolsEnabled");
    ASSERT_EQ(dev_tools.size(), 1u) << seen.dump(1);
    EXPECT_FALSE(dev_tools[0]["value"].get<bool>());
    for (const auto& entry : seen) EXPECT_FALSE(entry.contains("notImplemented")) << entry.dump();
    EXPECT_TRUE(entries(seen, "ExecuteScript").empty());

    // When the window goes, every handler is removed before the view closes.
    const json after = journal();
    const long closed = position(after, "Close");
    ASSERT_NE(closed, -1) << after.dump(1);
    for (const char* removed : {"remove_NavigationStarting", "remove_FrameNavigationStarting",
                                "remove_NewWindowRequested", "remove_WebMessageReceived", "remove_ContentLoading",
                                "remove_DownloadStarting", "remove_ContextMenuRequested"}) {
        const auto found = entries(after, removed);
        ASSERT_EQ(found.size(), 1u) << removed;
        EXPECT_TRUE(found[0]["known"].get<bool>()) << removed;
        EXPECT_LT(position(after, removed), closed) << removed;
    }
}

// Calls as the view's WebMessageReceived brings them. The Source that the
// engine reports decides, never the view's current address.
TEST(WebView2Double, CallsAreAdmittedOnTheirSourceAndAnsweredOnce) {
    struct Case {
        const char* name;
        std::uint64_t id;
        const char* view_address;  // what the view reports as its current address
        const char* source;        // the sending document, as the engine reports it
        json call;
        json reply;  // the one reply expected
        bool reaches_handler;
        const char* tail = nullptr;  // an argument sent raw after the call's JSON
        const char* raw = nullptr;   // the call's JSON as sent, when `call` cannot hold it
    };
    const std::string refused_origin = "are not allowed by capability `main-capability`";
    const Case cases[] = {
        {"own server", 1, kHome, "http://127.0.0.1:5003/page?x=1#y",
         {{"cmd", "test_echo"}, {"args", {{"v", "Gr\u00fc\u00dfe \u2713 \U0001F98A"}}}},
         {{"ok", true}, {"value", {{"v", "Gr\u00fc\u00dfe \u2713 \U0001F98A"}}}}, true},
        {"foreign source", 2, kHome, "https://evil.example/", {{"cmd", "test_echo"}, {"args", json::object()}},
         {{"ok", false}, {"error", "calls from the origin `https://evil.example` " + refused_origin}}, false},
        {"source on the server, view elsewhere", 3, "https://evil.example/", "http://127.0.0.1:5003/",
         {{"cmd", "test_echo"}, {"args", {{"v", 3}}}}, {{"ok", true}, {"value", {{"v", 3}}}}, true},
        {"source elsewhere, view on the server", 4, kHome, "https://evil.example/",
         {{"cmd", "test_echo"}, {"args", json::object()}},
         {{"ok", false}, {"error", "calls from the origin `https://evil.example` " + refused_origin}}, false},
        {"another loopback port", 5, kHome, "http://127.0.0.1:5004/", {{"cmd", "test_echo"}, {"args", json::object()}},
         {{"ok", false}, {"error", "calls from the origin `http://127.0.0.1:5004` " + refused_origin}}, false},
        {"a document without an origin", 6, kHome, "about:blank", {{"cmd", "test_echo"}, {"args", json::object()}},
         {{"ok", false}, {"error", "calls from the origin `null` " + refused_origin}}, false},
        {"a shell command in the allow-list", 7, kHome, kHome, {{"cmd", "plugin:app|version"}, {"args", json::object()}},
         {{"ok", true}, {"value", "0.3.1"}}, false},
        {"a shell command outside it", 8, kHome, kHome, {{"cmd", "plugin:window|create"}, {"args", json::object()}},
         {{"ok", false}, {"error", "command `plugin:window|create` is not allowed by capability `main-capability`"}},
         false},
        {"the program's own command without its argument", 9, kHome, kHome,
         {{"cmd", "write_app_storage_item"}, {"args", json::object()}},
         {{"ok", false},
          {"error", "invalid argument `key` of command `write_app_storage_item`: the command is missing the required "
                    "key `key`"}},
         true},
        {"the shell's version, from the loader", 10, kHome, kHome,
         {{"cmd", "plugin:app|shell_version"}, {"args", json::object()}}, {{"ok", true}, {"value", "0.0.0.0-double"}},
         false},
        {"a long argument sent raw", 11, kHome, kHome, {{"cmd", "test_echo"}, {"args", {{"n", 1}}}, {"tail", "text"}},
         {{"ok", true}, {"value", {{"n", 1}, {"text", "line one\nline two \u2713"}}}}, true, "line one\nline two \u2713"},
        // A lone surrogate, which the page's JSON writes as an escape, reads
        // as U+FFFD, as the UTF-16 of a raw argument converts; a pair stays.
        {"lone surrogate escapes", 12, kHome, kHome, {{"cmd", "test_echo"}},
         {{"ok", true}, {"value", {{"v", "<\uFFFD\U0001F600\uFFFD\uFFFD>"}}}}, true, nullptr,
         R"({"cmd":"test_echo","args":{"v":"<\ud800\ud83d\ude00\ude00\ud83d>"}})"},
    };

    Program* running = nullptr;
    std::vector<Program::Step> steps;
    for (const auto& c : cases) {
        steps.push_back([&c, &running](App&) {
            const auto view = the_double();
            ASSERT_EQ(view.set_source(c.view_address), S_OK);
            const auto reached = running->reached.size();
            std::string message = c.raw != nullptr ? std::string(kToken) + "\n" + std::to_string(c.id) + "\n" + c.raw
                                                   : posted_call(c.id, c.call);
            if (c.tail != nullptr) message += std::string("\n") + c.tail;
            ASSERT_EQ(view.raise_web_message(c.source, message), S_OK) << c.name;
            // The call runs later from the loop's queue, never inside the
            // view's event handler.
            EXPECT_EQ(running->reached.size(), reached) << c.name;
        });
    }
    // Not calls of the page API, so nobody to answer: a message that is not
    // a string, and one without a page token and call id.
    steps.push_back([](App&) {
        ASSERT_EQ(the_double().raise_web_message(kHome, json{{"id", 10}}.dump(), false), S_OK);
        ASSERT_EQ(the_double().raise_web_message(kHome, R"({"cmd":"test_echo","args":{}})"), S_OK);
    });
    Program program(std::move(steps));
    running = &program;
    ASSERT_EQ(program.run(), 0) << program.window_error;

    const json seen = journal();
    std::vector<std::string> expected_reached;
    for (const auto& c : cases) {
        const auto replies = replies_to(seen, c.id);
        ASSERT_EQ(replies.size(), 1u) << c.name << "\n" << seen.dump(1);
        EXPECT_EQ(replies[0], c.reply) << c.name;
        if (c.reaches_handler) expected_reached.push_back(c.call["cmd"]);
    }
    EXPECT_EQ(program.reached, expected_reached);
    EXPECT_EQ(posted(seen).size(), std::size(cases));
}

// An event the program emits reaches the listeners of the current document,
// and no longer once a new document has replaced it; calls of the replaced
// document are refused.
TEST(WebView2Double, EventsReachTheCurrentDocumentOnly) {
    Program program({
        [](App&) {
            ASSERT_EQ(the_double().raise_web_message(
                          kHome, posted_call(1, {{"cmd", "plugin:event|listen"},
                                                 {"args", {{"event", "fennic-single-instance-focus"}, {"handler", 42}}}})),
                      S_OK);
        },
        [](App& app) { ASSERT_TRUE(app.emit("fennic-single-instance-focus", json{{"cwd", "C:\\work"}}).ok()); },
        [](App&) { ASSERT_EQ(the_double().raise_content_loading(), S_OK); },
        [](App& app) {
            ASSERT_TRUE(app.emit("fennic-single-instance-focus", json{{"cwd", "after"}}).ok());
            ASSERT_EQ(the_double().raise_web_message(kHome, posted_call(2, {{"cmd", "test_echo"}, {"args", json::object()}})),
                      S_OK);
        },
    });
    ASSERT_EQ(program.run(), 0) << program.window_error;

    const json seen = journal();
    const auto messages = posted(seen);
    ASSERT_EQ(messages.size(), 3u) << seen.dump(1);
    EXPECT_EQ(messages[0].body, (json{{"kind", "reply"}, {"id", 1}, {"reply", {{"ok", true}, {"value", 42}}}}));
    EXPECT_EQ(messages[1].token, kToken);
    EXPECT_EQ(messages[1].body["kind"], "event");
    EXPECT_EQ(messages[1].body["event"], "fennic-single-instance-focus");
    EXPECT_EQ(messages[1].body["ids"], json::array({42}));
    EXPECT_EQ(messages[1].body["payload"], (json{{"cwd", "C:\\work"}}));
    EXPECT_EQ(messages[2].body, (json{{"kind", "reply"},
                                      {"id", 2},
                                      {"reply", {{"ok", false}, {"error", "the page that made this call has gone away"}}}}));
    EXPECT_TRUE(program.reached.empty());
}

// Navigations of the main window: its own server loads; other web addresses
// go to the browser instead; other schemes go nowhere. Frames may load web
// addresses. New windows are never opened by the view.
TEST(WebView2Double, NavigationsStayOnTheServerAndTheRestGoesToTheBrowser) {
    struct Case {
        const char* uri;
        bool frame;
        bool cancelled;
        bool to_browser;
    };
    const Case navigations[] = {
        {"http://127.0.0.1:5003/next?page=2", false, false, false},
        {"https://example.com/", false, true, true},
        {"http://127.0.0.1:5004/", false, true, true},
        {"http://localhost:5003/", false, true, true},
        {"file:///C:/Windows/win.ini", false, true, false},
        {"javascript:alert(1)", false, true, false},
        {"https://example.com/embed", true, false, false},
        {"about:blank", true, false, false},
        {"file:///C:/Windows/win.ini", true, true, false},
    };
    struct WindowCase {
        const char* uri;
        bool to_browser;
    };
    const WindowCase windows[] = {
        {"https://example.com/help", true},
        {"http://127.0.0.1:5003/other", true},
        {"file:///C:/Windows/win.ini", false},
    };

    RecordingOpener browser;
    std::vector<std::string> expected_opened;
    std::vector<Program::Step> steps;
    for (const auto& n : navigations) {
        for (const bool user : {true, false}) {
            steps.push_back([&n, user](App&) {
                const auto cancelled = the_double().raise_navigation_starting(n.uri, user, n.frame);
                ASSERT_TRUE(cancelled.has_value()) << n.uri;
                EXPECT_EQ(*cancelled, n.cancelled) << n.uri << (n.frame ? " (frame)" : "");
            });
            if (n.to_browser) expected_opened.push_back(n.uri);
        }
    }
    for (const auto& w : windows) {
        steps.push_back([&w](App&) {
            const auto outcome = the_double().raise_new_window_requested(w.uri, true);
            ASSERT_TRUE(outcome.has_value()) << w.uri;
            EXPECT_TRUE(outcome->handled) << w.uri;
            EXPECT_FALSE(outcome->new_window_given) << w.uri;
        });
        if (w.to_browser) expected_opened.push_back(w.uri);
    }
    Program program(std::move(steps), &browser);
    ASSERT_EQ(program.run(), 0) << program.window_error;
    EXPECT_EQ(browser.opened, expected_opened);
    // The guard only judges: the view itself navigated once, to the server.
    EXPECT_EQ(entries(journal(), "Navigate").size(), 1u);
}

// Downloads as the view's DownloadStarting brings them: the save dialog is
// asked from the main loop while the event waits on its deferral; the
// runtime then writes into a partial file beside the chosen one, which the
// shell puts in place when the transfer is complete, or removes.
TEST(WebView2Double, DownloadsAskWhereAndNeverDestroyAFile) {
    namespace fs = std::filesystem;
    enum class End { Complete, Interrupted, None };
    // A response the server sends as an attachment.
    constexpr const char* kFile = "http://127.0.0.1:5003/file";
    struct Case {
        const char* name;
        const char* uri;                       // what is downloaded
        const char* suggested;                 // the last part of the runtime's proposed path
        const char* proposed;                  // what the dialog proposes
        std::optional<std::string> answer;     // the name the user chose in the folder, or cancelled
        std::optional<std::string> existing;   // what that file held first
        End end;
        std::map<std::string, std::string> expected;  // the folder afterwards
    };
    const Case cases[] = {
        {"a new name", kFile, "export.json", "export.json", "chosen.json", std::nullopt, End::Complete,
         {{"chosen.json", "bytes 0"}}},
        {"replacing what the user agreed to", kFile, "export.json", "export.json", "old.json", "old", End::Complete,
         {{"old.json", "bytes 1"}}},
        {"cancelled", kFile, "never.txt", "never.txt", std::nullopt, std::nullopt, End::None, {}},
        {"broken off", kFile, "broken.bin", "broken.bin", "kept.bin", "kept", End::Interrupted, {{"kept.bin", "kept"}}},
        {"a suggestion with a path in it", kFile, "..\\evil:name.txt", "evil_name.txt", "evil_name.txt", std::nullopt,
         End::Complete, {{"evil_name.txt", "bytes 4"}}},
        // A link with a download attribute to a Blob the page made.
        {"a Blob of the page", "blob:http://127.0.0.1:5003/0b6c5e2a-9d1f-4c11-8a3e-2f4d5c6b7a81", "notes 1.txt",
         "notes 1.txt", "notes 1.txt", std::nullopt, End::Complete, {{"notes 1.txt", "bytes 5"}}},
    };
    std::vector<std::unique_ptr<test::TempDir>> dirs;
    AnsweringDialogs dialogs;
    for (const auto& c : cases) {
        dirs.push_back(std::make_unique<test::TempDir>());
        if (c.existing) test::write_file(*dirs.back() / *c.answer, *c.existing);
        dialogs.answers.push_back(c.answer ? std::optional<fs::path>(dirs.back()->path() / sys::path_from_text(*c.answer))
                                           : std::nullopt);
    }

    std::vector<json> after_event(std::size(cases));
    std::vector<json> decided(std::size(cases));
    std::vector<json> ended(std::size(cases));
    std::vector<int> ids(std::size(cases));
    std::vector<Program::Step> steps;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        steps.push_back([&, i](App&) {
            const std::string proposed = std::string("C:\\Users\\ann\\Downloads\\") + c.suggested;
            const auto id = the_double().raise_download_starting(c.uri, proposed);
            ASSERT_TRUE(id.has_value()) << c.name;
            ids[i] = *id;
            after_event[i] = json::parse(the_double().download_outcome(*id));
        });
        // The dialog has run from the queue meanwhile.
        steps.push_back([&, i](App&) { decided[i] = json::parse(the_double().download_outcome(ids[i])); });
        steps.push_back([&, i](App&) {
            if (c.end == End::None) {
                EXPECT_NE(the_double().transfer_download(ids[i], "bytes", true), S_OK) << c.name;
                return;
            }
            ASSERT_EQ(the_double().transfer_download(ids[i], "bytes " + std::to_string(i), c.end == End::Complete),
                      S_OK)
                << c.name;
            ended[i] = json::parse(the_double().download_outcome(ids[i]));
        });
    }
    Program program(std::move(steps), nullptr, &dialogs);
    ASSERT_EQ(program.run(), 0) << program.window_error;

    ASSERT_EQ(dialogs.asked.size(), std::size(cases));
    const auto downloads = sys::user_folder(sys::UserFolder::Downloads);
    ASSERT_TRUE(downloads && fs::is_directory(*downloads)) << "the prefix has no Downloads folder";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Every dialog opens in the user's Downloads folder.
        EXPECT_EQ(dialogs.asked[i].start_folder, downloads);
        // The event was held, not answered inside the handler.
        EXPECT_EQ(after_event[i]["deferred"], true);
        EXPECT_EQ(after_event[i]["deferralCompleted"], false);
        EXPECT_EQ(decided[i]["deferralCompleted"], true);
        // The dialog proposed the safe form of the runtime's name.
        EXPECT_EQ(dialogs.asked[i].proposed_name, c.proposed);
        if (!c.answer) {
            EXPECT_EQ(decided[i]["cancel"], true);
            EXPECT_EQ(decided[i]["resultFilePath"], nullptr);
        } else {
            EXPECT_EQ(decided[i]["cancel"], false);
            EXPECT_EQ(decided[i]["handled"], true);
            EXPECT_EQ(decided[i]["stateHandlers"], 1);
            // The runtime writes beside the chosen file, never into it.
            const fs::path result(sys::win32::to_wide(decided[i]["resultFilePath"].get<std::string>()));
            EXPECT_EQ(result.parent_path(), dirs[i]->path());
            EXPECT_NE(result.filename(), fs::path(sys::path_from_text(*c.answer)));
        }
        if (c.end == End::Interrupted) {
            EXPECT_EQ(ended[i]["operationCancelled"], true);
        }
        if (c.end != End::None) {
            EXPECT_EQ(ended[i]["stateHandlers"], 0);
        }
        std::map<std::string, std::string> found;
        for (const auto& name : test::list_tree(dirs[i]->path())) found[name] = test::read_file(*dirs[i] / name);
        EXPECT_EQ(found, c.expected);
    }
}

// Two downloads of one new name under way at once: the user chose the same
// free name for both. The one that ends first takes it; the other neither
// replaces nor removes that file and takes the next free numbered name.
TEST(WebView2Double, TwoDownloadsOfOneNameKeepBothFiles) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path chosen = dir.path() / "log.txt";
    AnsweringDialogs dialogs;
    dialogs.answers = {chosen, chosen};
    int first = 0;
    int second = 0;
    std::vector<std::string> folder_while_both_ran;
    const auto start = [](int& id) {
        const auto raised =
            the_double().raise_download_starting("http://127.0.0.1:5003/log", "C:\\Users\\ann\\Downloads\\log.txt");
        ASSERT_TRUE(raised.has_value());
        id = *raised;
    };
    std::vector<Program::Step> steps = {
        [&](App&) { start(first); },
        // The first one's dialog has run meanwhile; its transfer is under
        // way when the second starts.
        [&](App&) { start(second); },
        [&](App&) {
            for (const auto& name : test::list_tree(dir.path())) folder_while_both_ran.push_back(name);
            ASSERT_EQ(the_double().transfer_download(second, "second", true), S_OK);
        },
        [&](App&) { ASSERT_EQ(the_double().transfer_download(first, "first", true), S_OK); },
    };
    Program program(std::move(steps), nullptr, &dialogs);
    ASSERT_EQ(program.run(), 0) << program.window_error;

    ASSERT_EQ(dialogs.asked.size(), 2u);
    // Neither was there when it was chosen: nobody was asked to replace it.
    EXPECT_TRUE(folder_while_both_ran.empty()) << json(folder_while_both_ran).dump();
    std::map<std::string, std::string> found;
    for (const auto& name : test::list_tree(dir.path())) found[name] = test::read_file(dir / name);
    const std::map<std::string, std::string> expected = {{"log.txt", "second"}, {"log (2).txt", "first"}};
    EXPECT_EQ(found, expected);
}

// The runtime's permission prompts never appear: the program's own pages may
// show notifications, and nothing else is granted to anyone.
TEST(WebView2Double, PermissionRequestsAreAnsweredWithoutAPrompt) {
    struct Case {
        const char* uri;
        COREWEBVIEW2_PERMISSION_KIND kind;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5003/inbox", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {"http://127.0.0.1:5004/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"https://example.com/embed", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"http://127.0.0.1:5003/", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"http://127.0.0.1:5003/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"http://127.0.0.1:5003/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"http://127.0.0.1:5003/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_DENY},
    };
    std::vector<Program::Step> steps;
    for (const auto& c : cases) {
        steps.push_back([&c](App&) {
            const auto state = the_double().raise_permission_requested(c.uri, c.kind);
            ASSERT_TRUE(state.has_value()) << c.uri << " kind " << c.kind << ": no handler";
            EXPECT_EQ(*state, c.state) << c.uri << " kind " << c.kind;
        });
    }
    Program program(std::move(steps));
    ASSERT_EQ(program.run(), 0) << program.window_error;
}

// The server has stopped and the shell's notice is written into the window:
// from then on the home origin loads nothing, however the view is asked (a
// reload, the history, a script), since whoever holds the port now is not
// the program's server. Before the notice the program's pages come and go.
TEST(WebView2Double, UnderTheNoticeTheHomeOriginLoadsNothing) {
    std::vector<Program::Step> steps;
    steps.push_back([](App&) {
        const auto cancelled = the_double().raise_navigation_starting("http://127.0.0.1:5003/", false, false);
        ASSERT_TRUE(cancelled.has_value());
        EXPECT_FALSE(*cancelled) << "a reload of the page by itself while the server is up";
    });
    steps.push_back([](App& app) {
        ShellNotice notice{"Stopped", "The server stopped.", "Restart", [] {}};
        ASSERT_TRUE(app.get_window("main")->show_notice(std::move(notice)).ok());
    });
    for (const char* uri : {"http://127.0.0.1:5003/", "http://127.0.0.1:5003/settings"}) {
        for (const bool user : {true, false}) {
            steps.push_back([uri, user](App&) {
                const auto cancelled = the_double().raise_navigation_starting(uri, user, false);
                ASSERT_TRUE(cancelled.has_value()) << uri;
                EXPECT_TRUE(*cancelled) << uri << (user ? " (user)" : " (script)");
            });
        }
    }
    Program program(std::move(steps));
    ASSERT_EQ(program.run(), 0) << program.window_error;
    EXPECT_EQ(entries(journal(), "ExecuteScript").size(), 1u) << "the notice is written once";
}

// F12 opens the runtime's developer tools in a development build's window
// only; the browser's own keys are off, so the shell answers the key itself.
// The program's window listens to no key at all, and no other key is taken.
struct KeyCase {
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key;
    bool opens;  // handled, and the tools opened once
};
struct DeveloperToolsCase {
    const char* name;
    Program::MainWindow window;
    bool developer_tools;
    std::vector<KeyCase> keys;
};

void PrintTo(const DeveloperToolsCase& c, std::ostream* out) { *out << c.name; }

class DeveloperToolsKey : public ::testing::TestWithParam<DeveloperToolsCase> {};

TEST_P(DeveloperToolsKey, F12OpensTheToolsOnlyWhereTheWindowHasThem) {
    const auto& c = GetParam();
    const std::size_t before = journal().size();
    std::vector<Program::Step> steps;
    for (const auto& key : c.keys) {
        steps.push_back([&key](App&) {
            const std::size_t opened_before = entries(journal(), "OpenDevToolsWindow").size();
            const auto handled = the_double().raise_accelerator_key_pressed(key.kind, key.key);
            ASSERT_TRUE(handled.has_value()) << "key " << key.key << ": no handler";
            EXPECT_EQ(*handled, key.opens) << "key " << key.key << " kind " << key.kind;
            EXPECT_EQ(entries(journal(), "OpenDevToolsWindow").size() - opened_before, key.opens ? 1u : 0u)
                << "key " << key.key << " kind " << key.kind;
        });
    }
    // Without the tools F12 reaches the page and opens nothing.
    if (!c.developer_tools) {
        steps.push_back([](App&) {
            EXPECT_FALSE(
                the_double().raise_accelerator_key_pressed(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F12).has_value());
        });
    }
    Program program(std::move(steps), nullptr, nullptr, c.window);
    ASSERT_EQ(program.run(), 0) << program.window_error;

    const json all = journal();
    const json run(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const auto dev_tools = entries(run, "put_AreDevToolsEnabled");
    ASSERT_EQ(dev_tools.size(), 1u) << run.dump(1);
    EXPECT_EQ(dev_tools[0]["value"].get<bool>(), c.developer_tools);
    if (!c.developer_tools) {
        EXPECT_TRUE(entries(run, "OpenDevToolsWindow").empty());
    }
    const auto added = entries(run, "add_AcceleratorKeyPressed");
    const auto removed = entries(run, "remove_AcceleratorKeyPressed");
    EXPECT_EQ(added.size(), c.developer_tools ? 1u : 0u) << run.dump(1);
    // The handler goes before the view closes.
    ASSERT_EQ(removed.size(), added.size()) << run.dump(1);
    for (const auto& entry : removed) EXPECT_TRUE(entry["known"].get<bool>());
    if (!removed.empty()) {
        EXPECT_LT(position(run, "remove_AcceleratorKeyPressed"), position(run, "Close"));
    }
}

// The runtime's own context menu, as it offers it on a plain page, a text
// field, a link and a misspelt word: the window keeps the editing entries
// (and, in a development build's window, "Inspect") and none of a browser's
// navigation or page entries; separators left at an end or next to another
// go, and a menu left empty is not shown at all.
struct ContextMenuCase {
    const char* name;
    Program::MainWindow window;
    std::vector<std::string> offered;
    std::vector<std::string> shown;  // empty: the menu is taken over and nothing shows
};

void PrintTo(const ContextMenuCase& c, std::ostream* out) { *out << c.name; }

class ContextMenu : public ::testing::TestWithParam<ContextMenuCase> {};

TEST_P(ContextMenu, OnlyEditingEntriesAreShown) {
    const auto& c = GetParam();
    const std::size_t before = journal().size();
    json outcome;
    Program program({[&](App&) {
                        const auto raised = the_double().raise_context_menu_requested(json(c.offered).dump());
                        ASSERT_TRUE(raised.has_value()) << "no handler for the context menu";
                        outcome = json::parse(*raised);
                    }},
                    nullptr, nullptr, c.window);
    ASSERT_EQ(program.run(), 0) << program.window_error;

    ASSERT_TRUE(outcome.is_object());
    EXPECT_EQ(outcome["handled"].get<bool>(), c.shown.empty()) << outcome.dump();
    if (!c.shown.empty()) {
        EXPECT_EQ(outcome["items"].get<std::vector<std::string>>(), c.shown) << outcome.dump();
    }
    // The handler goes before the view closes.
    const json all = journal();
    const json run(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const auto removed = entries(run, "remove_ContextMenuRequested");
    ASSERT_EQ(removed.size(), 1u) << run.dump(1);
    EXPECT_TRUE(removed[0]["known"].get<bool>());
    EXPECT_LT(position(run, "remove_ContextMenuRequested"), position(run, "Close"));
}

INSTANTIATE_TEST_SUITE_P(
    WebView2Double, ContextMenu,
    ::testing::Values(
        ContextMenuCase{"Page",
                        Program::MainWindow::Program,
                        {"back", "forward", "reload", "separator", "saveAs", "print", "createQrCode", "separator",
                         "inspectElement"},
                        {}},
        ContextMenuCase{"TextField",
                        Program::MainWindow::Program,
                        {"emoji", "separator", "undo", "redo", "separator", "cut", "copy", "paste",
                         "pasteAndMatchStyle", "separator", "selectAll", "separator", "inspectElement"},
                        {"emoji", "separator", "undo", "redo", "separator", "cut", "copy", "paste",
                         "pasteAndMatchStyle", "separator", "selectAll"}},
        ContextMenuCase{"Link",
                        Program::MainWindow::Program,
                        {"openLinkInNewWindow", "copyLinkLocation", "separator", "copy", "separator", "print",
                         "separator", "inspectElement"},
                        {"copy"}},
        ContextMenuCase{"MisspeltWord",
                        Program::MainWindow::Program,
                        {"spellCheck", "spellCheck", "separator", "cut", "copy", "paste", "separator",
                         "writingDirection", "separator", "reload"},
                        {"spellCheck", "spellCheck", "separator", "cut", "copy", "paste", "separator",
                         "writingDirection"}},
        ContextMenuCase{"DevelopmentPage",
                        Program::MainWindow::Development,
                        {"back", "forward", "reload", "separator", "saveAs", "print", "separator", "inspectElement"},
                        {"inspectElement"}},
        ContextMenuCase{"DevelopmentTextField",
                        Program::MainWindow::Development,
                        {"undo", "separator", "cut", "copy", "paste", "separator", "back", "separator",
                         "inspectElement"},
                        {"undo", "separator", "cut", "copy", "paste", "separator", "inspectElement"}}),
    [](const ::testing::TestParamInfo<ContextMenuCase>& param_info) { return std::string(param_info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    WebView2Double, DeveloperToolsKey,
    ::testing::Values(DeveloperToolsCase{"DevelopmentWindow",
                                         Program::MainWindow::Development,
                                         true,
                                         {{COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F12, true},
                                          {COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, VK_F12, false},
                                          {COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F12, false},
                                          {COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F5, false},
                                          {COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F11, false},
                                          {COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'I', false},
                                          {COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F12, true}}},
                      DeveloperToolsCase{"ProgramWindow", Program::MainWindow::Program, false, {}}),
    [](const ::testing::TestParamInfo<DeveloperToolsCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace fennic::shell
