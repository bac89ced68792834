// The bridge without a window: raw messages from a page reach the view's
// bridge as every transport hands them over, under the program's own policy
// (loopback callers only at its server's port); they are admitted on their
// stamp before anything is decoded, then decoded, queued and routed; every
// message gets exactly one answer.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "shell/allow_list.h"
#include "shell/page_call_frames.h"
#include "shell/process_control.h"
#include "shell/recording_app.h"
#include "shell/view_bridge.h"

namespace fennic::shell {
namespace {

using test::FakeApp;
using test::ReplyLog;

// Hand-made page messages go into ViewBridge objects, and the tests check the answers, the
// commands that ran and the effects on a fake app. The fixture puts two views over one Bridge and
// uses a deque as the event loop: receive refuses a message at once or queues its call, and a
// queued call runs only when run_loop takes it. Later tests cover the pieces on their own:
// permission sets and allow-lists, replies and their envelopes, and the parsing of stamps and
// calls.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The capability admits the window `main` and loopback origins at any port, but a view built with
// kHome narrows the ports to 5000. Bridge::create accepts these settings only when the process and
// updater sets are declared, so tests that pass fewer sets replace the permissions first.
ShellSettings main_settings() {
    ShellSettings settings;
    settings.product_name = "Fennic";
    settings.version = "0.3.1";
    settings.identifier = "com.fennic.moxtel";
    settings.capability.identifier = "main-capability";
    settings.capability.windows = {"main"};
    settings.capability.local = true;
    settings.capability.remote_urls = {"http://localhost:*", "http://127.0.0.1:*"};
    settings.capability.permissions = {"core:default", "process:default", "updater:default"};
    return settings;
}

// Builds a stamped message: origin, frame flag and page token, each ended by a newline, then the
// body. Flag `1` is the top frame and `0` a frame inside the page. An empty body gives a stamp
// alone, and a body may contain newlines of its own, as calls with a raw argument do.
std::string message(const std::string& body, const std::string& origin = "http://127.0.0.1:5000",
                    const std::string& top = "1") {
    return origin + "\n" + top + "\n" + kToken + "\n" + body;
}

// The program's own server, whose port the views' policy is narrowed to.
const Origin kHome{"http", "127.0.0.1", 5000};

// What a transport was sent back: the envelope, read as ok and value (JSON
// text) or error.
struct AnswerLog {
    // Counted apart from the content, so that a missing answer (0) and a doubled one (2) both
    // show.
    int answers = 0;
    bool ok = false;
    std::string text;
    std::string raw;  // what was sent, as it was sent

    // A value is dumped again as JSON, so a string result keeps its quotes (`"0.3.1"` with them)
    // while an error is the bare text. The dump also sorts object members and drops blanks, so
    // expected values have to be written in that form. Text that is not an envelope makes parse or
    // at throw.
    void take_envelope(std::string_view sent) {
        ++answers;
        raw = std::string(sent);
        const auto envelope = nlohmann::json::parse(sent);
        ok = envelope.at("ok").get<bool>();
        text = ok ? envelope.at("value").dump() : envelope.at("error").get<std::string>();
    }
    // The returned function holds `this`, so the log has to stay in place until the answer has
    // come. BridgeRouting::send therefore returns its log only after the loop has run empty.
    std::function<void(std::string_view)> answer() {
        return [this](std::string_view sent) { take_envelope(sent); };
    }
};

// The capability names `main` but not `second`, so the same message can be sent from an admitted
// window and from a refused one.
class BridgeRouting : public ::testing::Test {
protected:
    void SetUp() override {
        // The name is recorded before the handler decides, so own_calls also shows commands it
        // declines. Returning false means the command is not the program's: `nope` is then
        // answered by the bridge with "not found". For `ping` the reply carries back the
        // arguments, which shows how they were decoded.
        CommandHandler own = [this](App&, Call& call) {
            own_calls.push_back(call.command);
            if (call.command != "ping") return false;
            call.reply.resolve(nlohmann::json{{"pong", call.args}});
            return true;
        };
        // The updater's set is declared by an extension that serves none of
        // its commands.
        Extension updater;
        updater.name = "updater";
        // The command is declared but given no handler, which provides the case of a call that is
        // allowed and yet not available in this shell.
        updater.permission_sets["updater:default"] = {"plugin:updater|check"};
        // The sets have to be gathered before the bridge is created, because the capability's
        // permissions are resolved against them. Without the updater's declaration
        // `updater:default` would be unknown and the setup would fail.
        const auto sets = known_permission_sets({process_control_extension(), updater});
        ASSERT_TRUE(sets.ok()) << sets.error();
        auto created = Bridge::create(main_settings(), own, process_control_extension().commands, *sets);
        ASSERT_TRUE(created.ok()) << created.error();
        bridge = std::move(*created);
        main_view = make_view("main");
        second_view = make_view("second");
    }

    // What a view would deliver to its document, or ask the event loop to run, is kept in the
    // fixture's containers instead. Both callbacks hold `this`, so they may be called only while
    // the fixture lives.
    std::unique_ptr<ViewBridge> make_view(const std::string& label) {
        return std::make_unique<ViewBridge>(
            app, *bridge, label, kHome,
            [this](const std::string& token, const std::string& text) { delivered.emplace_back(token, text); },
            [this](std::function<void()> task) { loop.push_back(std::move(task)); });
    }

    // Turns the loop until nothing more waits on it.
    void run_loop() {
        // The task is moved out and removed from the queue before it runs, because a running task
        // may push another one. The condition is tested again after each task, so tasks added
        // meanwhile run as well.
        while (!loop.empty()) {
            auto task = std::move(loop.front());
            loop.pop_front();
            task();
        }
    }

    // The answer to one raw message from a page of the window `label`, by
    // the engine's own script messages.
    AnswerLog send(const std::string& raw, const std::string& label = "main") {
        AnswerLog log;
        view(label).receive({Transport::engine_message, raw, {}, log.answer()});
        run_loop();
        return log;
    }

    // There are just two views, so any label other than `main` gives the second one.
    ViewBridge& view(const std::string& label) { return label == "main" ? *main_view : *second_view; }
    // Shows the main view's pages only; a page that `second` might register would not appear here.
    PageRegistry& pages() { return main_view->pages(); }

    // The app and the bridge are declared ahead of the views built on them, so they are destroyed
    // after them.
    FakeApp app;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<ViewBridge> main_view;
    std::unique_ptr<ViewBridge> second_view;
    std::deque<std::function<void()>> loop;
    std::vector<std::pair<std::string, std::string>> delivered;  // token, text
    std::vector<std::string> own_calls;
};

TEST_F(BridgeRouting, EveryMessageGetsExactlyOneAnswer) {
    struct Case {
        std::string name;
        std::string raw;
        std::string label;
        bool ok;
        std::string text;  // the value as JSON text, or the error
    };
    // 200000 arrays inside one another are valid JSON, but a reader that recurses for each level
    // could run out of stack. The call has to be refused for its depth, with an ordinary answer.
    const std::string deep = "{\"cmd\":\"ping\",\"args\":{\"a\":" + std::string(200000, '[') +
                             std::string(200000, ']') + "}}";
    // The body alone is exactly at the limit. The stamp in front adds 57 bytes (21 for the origin,
    // 1 for the flag, 32 for the token and 3 newlines), so the case also shows that the limit
    // covers the whole message.
    const std::string too_large = message(std::string(kMaxMessageBytes, ' '));
    const std::string refused_origin =
        "calls from the origin `http://127.0.0.2:5000` are not allowed by capability `main-capability`";
    const Case cases[] = {
        // Admission comes first: a refused caller's body is never decoded.
        {"refused origin, garbage body", message("not json", "http://127.0.0.2:5000"), "main", false, refused_origin},
        {"refused origin, own command", message(R"({"cmd":"ping"})", "http://127.0.0.2:5000"), "main", false,
         refused_origin},
        {"look-alike host", message(R"({"cmd":"ping"})", "http://127.0.0.1.evil.example:80"), "main", false,
         "calls from the origin `http://127.0.0.1.evil.example:80` are not allowed by capability `main-capability`"},
        {"user information", message(R"({"cmd":"ping"})", "http://localhost@evil.example"), "main", false,
         "calls from the origin `http://localhost@evil.example` are not allowed by capability `main-capability`"},
        {"opaque origin", message(R"({"cmd":"ping"})", "null"), "main", false,
         "calls from the origin `null` are not allowed by capability `main-capability`"},
        {"sub-frame", message(R"({"cmd":"ping"})", "http://127.0.0.1:5000", "0"), "main", false,
         "calls from a frame inside the page are not allowed"},
        {"other window", message(R"({"cmd":"ping"})"), "second", false,
         "calls from the window `second` are not allowed by capability `main-capability`"},
        // Messages that are not of the bridge's form.
        {"no stamp", "just text", "main", false, "malformed bridge message"},
        {"empty", "", "main", false, "malformed bridge message"},
        {"bad frame flag", "http://127.0.0.1:5000\n2\n" + std::string(kToken) + "\n{}", "main", false,
         "malformed bridge message"},
        {"bad token", "http://127.0.0.1:5000\n1\nNOT-A-TOKEN\n{}", "main", false, "malformed bridge message"},
        {"short token", "http://127.0.0.1:5000\n1\nabc\n{}", "main", false, "malformed bridge message"},
        {"too large", too_large, "main", false,
         "the call is too large: " + std::to_string(too_large.size()) + " bytes, the limit is " +
             std::to_string(kMaxMessageBytes)},
        // Calls that are not of the bridge's form.
        {"not json", message("{\"cmd\":"), "main", false, "malformed call: not JSON"},
        {"array", message("[1,2]"), "main", false, "malformed call: not a JSON object"},
        {"no command", message(R"({"args":{}})"), "main", false, "malformed call: no command name"},
        {"numeric command", message(R"({"cmd":5})"), "main", false, "malformed call: no command name"},
        {"string arguments", message(R"({"cmd":"ping","args":"x"})"), "main", false,
         "the arguments of command `ping` must be a JSON object, not a string"},
        {"array arguments", message(R"({"cmd":"ping","args":[1]})"), "main", false,
         "the arguments of command `ping` must be a JSON object, not an array"},
        {"deep arguments", message(deep), "main", false, "malformed call: the arguments nest too deeply"},
        // Routing.
        {"null arguments", message(R"({"cmd":"ping","args":null})"), "main", true, R"({"pong":{}})"},
        {"no arguments", message(R"({"cmd":"ping"})"), "main", true, R"({"pong":{}})"},
        {"own command", message(R"({"cmd":"ping","args":{"a":[1,{"b":null}]}})"), "main", true,
         R"({"pong":{"a":[1,{"b":null}]}})"},
        {"localhost page", message(R"({"cmd":"ping"})", "http://localhost:5000"), "main", true, R"({"pong":{}})"},
        // Loopback callers only at the program's own server's port: any other
        // port of this machine may be another user's server.
        {"another port of this machine", message(R"({"cmd":"ping"})", "http://127.0.0.1:5001"), "main", false,
         "calls from the origin `http://127.0.0.1:5001` are not allowed by capability `main-capability`"},
        {"localhost at another port", message(R"({"cmd":"ping"})", "http://localhost:5007"), "main", false,
         "calls from the origin `http://localhost:5007` are not allowed by capability `main-capability`"},
        {"unknown command", message(R"({"cmd":"nope"})"), "main", false, "command `nope` not found"},
        {"allowed shell command", message(R"({"cmd":"plugin:app|version"})"), "main", true, R"("0.3.1")"},
        {"allowed, not built", message(R"({"cmd":"plugin:updater|check"})"), "main", false,
         "command `plugin:updater|check` is not available yet in this shell"},
        {"outside the allow-list", message(R"({"cmd":"plugin:window|create","args":{"label":"x"}})"), "main", false,
         "command `plugin:window|create` is not allowed by capability `main-capability`"},
        {"unknown group", message(R"({"cmd":"plugin:shell|execute"})"), "main", false,
         "command `plugin:shell|execute` is not allowed by capability `main-capability`"},
        {"trailing blank", message(R"({"cmd":"plugin:app|version "})"), "main", false,
         "command `plugin:app|version ` is not allowed by capability `main-capability`"},
        // A long string argument sent raw after the call's JSON.
        {"raw argument", message("{\"cmd\":\"ping\",\"args\":{\"a\":1},\"tail\":\"data\"}\nraw \"text\"\n\\ two lines"),
         "main", true, nlohmann::json{{"pong", {{"a", 1}, {"data", "raw \"text\"\n\\ two lines"}}}}.dump()},
        {"empty raw argument", message("{\"cmd\":\"ping\",\"tail\":\"data\"}\n"), "main", true,
         R"({"pong":{"data":""}})"},
        {"raw text without a name", message("{\"cmd\":\"ping\"}\nxyz"), "main", false,
         "malformed call: a raw argument and its name come together"},
        {"name without raw text", message(R"({"cmd":"ping","tail":"data"})"), "main", false,
         "malformed call: a raw argument and its name come together"},
        {"name not a string", message("{\"cmd\":\"ping\",\"tail\":5}\nx"), "main", false,
         "malformed call: a raw argument and its name come together"},
        {"raw argument given twice", message("{\"cmd\":\"ping\",\"args\":{\"data\":1},\"tail\":\"data\"}\nx"), "main",
         false, "malformed call: the argument `data` is given twice"},
        {"raw argument of a refused caller", message("{\"cmd\":\"ping\",\"tail\":5}\nx", "http://127.0.0.2:5000"),
         "main", false, refused_origin},
        // A stamp alone makes the page known and runs nothing.
        {"stamp alone", message(""), "main", true, "null"},
    };
    for (const auto& c : cases) {
        // The cases share one fixture and one token, and no case replaces the document, so a page
        // made known by an earlier case is still known in the later ones.
        const auto log = send(c.raw, c.label);
        // A second answer would overwrite the first in the log, so the text alone could not reveal
        // it.
        EXPECT_EQ(log.answers, 1) << c.name;
        EXPECT_EQ(log.ok, c.ok) << c.name << ": " << log.text;
        EXPECT_EQ(log.text, c.text) << c.name;
    }
}

TEST_F(BridgeRouting, RefusedCallsRunNothing) {
    // Each call would leave a trace of its own if it ran: `ping` in own_calls, `exit` in
    // exit_requests, `restart` in restart_requests and `emit` in emitted. They are refused for a
    // foreign origin, a frame inside the page, or a window the capability does not name.
    const std::pair<std::string, std::string> calls[] = {
        {"main", message(R"({"cmd":"ping"})", "http://127.0.0.2:5000")},
        {"main", message(R"({"cmd":"plugin:process|exit","args":{"code":3}})", "http://evil.example")},
        {"main", message(R"({"cmd":"plugin:process|restart"})", "http://127.0.0.1:5000", "0")},
        {"second", message(R"({"cmd":"plugin:event|emit","args":{"event":"x"}})", "http://127.0.0.1:5000")},
    };
    for (const auto& [label, raw] : calls) {
        const auto log = send(raw, label);
        EXPECT_FALSE(log.ok) << raw;
    }
    EXPECT_TRUE(own_calls.empty());
    EXPECT_TRUE(app.exit_requests.empty());
    EXPECT_EQ(app.restart_requests, 0);
    EXPECT_TRUE(app.emitted.empty());
    // This reads the main view's registry, which is where the first three calls were sent.
    EXPECT_TRUE(pages().pages().empty()) << "a refused caller gets no page state";
}

TEST_F(BridgeRouting, ShellCommandNamesNeverReachTheProgramsHandler) {
    // The names stand for three different ends: outside the allow-list, allowed but without a
    // handler, and allowed and served. In none of them may the call fall through to the program's
    // own handler.
    for (const char* name : {"plugin:window|create", "plugin:updater|check", "plugin:app|version"}) {
        send(message(std::string(R"({"cmd":")") + name + R"("})"));
    }
    EXPECT_TRUE(own_calls.empty());
    // Without the colon `plugin` is not a shell command name, so it does reach the program's
    // handler, which records it and declines it.
    send(message(R"({"cmd":"plugin"})"));
    EXPECT_EQ(own_calls, std::vector<std::string>{"plugin"});
}

TEST_F(BridgeRouting, AStampAloneMakesThePageKnownToLargeCalls) {
    EXPECT_EQ(pages().find(kToken), nullptr);
    const auto known = send(message(""));
    EXPECT_TRUE(known.ok);
    ASSERT_NE(pages().find(kToken), nullptr);
    EXPECT_TRUE(own_calls.empty());
    // From a refused caller it makes nothing known.
    main_view->document_replaced();
    // Replacing the document has just emptied the registry, so a page found after this call could
    // only have come from the refused stamp.
    send(message("", "http://127.0.0.2:5000"));
    EXPECT_TRUE(pages().pages().empty());
}

TEST_F(BridgeRouting, CallsOfAnEndedPageAreNotRun) {
    send(message(R"({"cmd":"ping"})"));
    ASSERT_EQ(pages().pages().size(), 1u);
    main_view->document_replaced();
    // Token, origin and body are the same as in the call that was accepted above. Only the
    // replaced document differs, so the refusal must come from the token belonging to a page that
    // has ended.
    const auto late = send(message(R"({"cmd":"ping"})"));
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.text, "the page that made this call has gone away");
    EXPECT_EQ(own_calls.size(), 1u);
}

// Admission happens as a message arrives; the calls themselves wait for the
// loop and run one at a time in the order they came.
TEST_F(BridgeRouting, CallsWaitForTheLoopAndRunInTheOrderTheyCame) {
    std::vector<std::string> answered;
    // `name` is captured by value because the parameter is gone by the time the returned function
    // is called; `answered` is captured by reference so that the three functions write to one
    // list.
    const auto answer = [&answered](std::string name) {
        return [&answered, name](std::string_view) { answered.push_back(name); };
    };
    main_view->receive({Transport::engine_message, message(R"({"cmd":"ping","args":{"n":1}})"), {}, answer("first")});
    main_view->receive({Transport::engine_message, message(R"({"cmd":"ping"})", "http://127.0.0.1:5001"), {},
                        answer("refused")});
    main_view->receive({Transport::engine_message, message(R"({"cmd":"ping","args":{"n":2}})"), {}, answer("second")});
    EXPECT_EQ(answered, std::vector<std::string>{"refused"}) << "a refused call is answered as it arrives";
    EXPECT_TRUE(own_calls.empty()) << "nothing runs inside the transport's callback";
    run_loop();
    // The refused call arrived between the other two but was answered before the loop turned. The
    // admitted ones keep their order of arrival.
    EXPECT_EQ(answered, (std::vector<std::string>{"refused", "first", "second"}));
    EXPECT_EQ(own_calls.size(), 2u);
}

TEST_F(BridgeRouting, AViewThatGoesTellsItsWaitingCallsTheWindowClosed) {
    AnswerLog first;
    AnswerLog second;
    main_view->receive({Transport::engine_message, message(R"({"cmd":"ping"})"), {}, first.answer()});
    main_view->receive({Transport::engine_message, message(R"({"cmd":"plugin:process|exit"})"), {}, second.answer()});
    // Both calls are still queued here, as the loop has not been turned. Destroying the view must
    // answer them itself, since their page would otherwise wait for good.
    main_view.reset();
    for (const auto* log : {&first, &second}) {
        EXPECT_EQ(log->answers, 1);
        EXPECT_FALSE(log->ok);
        EXPECT_EQ(log->text, "the window closed before the command ran");
    }
    // The tasks queued before the view was destroyed are still in the deque and run now. They have
    // to notice that the view is gone: no command may run and no second answer may be sent.
    run_loop();
    EXPECT_TRUE(own_calls.empty());
    EXPECT_TRUE(app.exit_requests.empty());
    EXPECT_EQ(first.answers, 1);
}

// The same program policy whichever way a call came; what differs is how
// far each transport vouches for the stamp and how the reply goes back.
TEST_F(BridgeRouting, EachTransportVouchesForItsOwnPartOfTheStamp) {
    // A second page token, not yet known to the main view. It keeps the unknown page apart from
    // the one registered under kToken.
    constexpr const char* kOther = "fedcba9876543210fedcba9876543210";
    const std::string ping = R"({"cmd":"ping"})";
    const std::string pong = reply_envelope(true, R"({"pong":{}})");
    const auto refused = [](const std::string& error) { return reply_envelope(false, error); };
    // A page known by its engine message, which has been sent one channel
    // message since.
    ASSERT_TRUE(send(message("")).ok);
    // Brings the page's count of deliveries to one, so the reply to the known page must carry 1,
    // while calls refused on the connection carry 0.
    pages().find(kToken)->send_channel_message(1, "true");
    delivered.clear();

    struct Case {
        const char* name;
        Transport transport;
        std::string text;
        std::string engine_address;
        std::string answer;     // what the transport itself is sent back
        std::string delivery;   // what is delivered to the document, for posted calls
    };
    // The posted form has the token, the call's id and the call, without the origin and frame flag
    // that message() writes. The id 7 comes back in the delivery so the page can match the reply
    // to its call.
    const std::string posted_ping = std::string(kOther) + "\n7\n" + ping;
    // The order of the cases matters. The unknown page has to be tried over the connection before
    // the posted cases, because the first of those makes kOther known.
    const Case cases[] = {
        // The connection takes calls of known pages only, and its reply
        // names the deliveries the page had been sent before it.
        {"known page by the connection", Transport::page_connection, message(ping), "",
         page_call_reply_body(1, pong), ""},
        {"unknown page by the connection", Transport::page_connection,
         "http://127.0.0.1:5000\n1\n" + std::string(kOther) + "\n" + ping, "",
         page_call_reply_body(0, refused("the call names no page of this window")), ""},
        {"stamp alone by the connection", Transport::page_connection, message(""), "",
         page_call_reply_body(0, refused("malformed bridge message")), ""},
        {"another port by the connection", Transport::page_connection, message(ping, "http://127.0.0.1:5001"), "",
         page_call_reply_body(0, refused("calls from the origin `http://127.0.0.1:5001` are not allowed by "
                                         "capability `main-capability`")),
         ""},
        // A posted call is stamped with the origin of the address the engine
        // names, makes its page known, and is answered by a delivery.
        {"posted by the home page", Transport::posted_message, posted_ping, "http://127.0.0.1:5000/index.html", "",
         reply_delivery(7, true, R"({"pong":{}})")},
        {"posted from another port", Transport::posted_message, posted_ping, "http://127.0.0.1:5001/", "",
         reply_delivery(7, false, "calls from the origin `http://127.0.0.1:5001` are not allowed by capability "
                                  "`main-capability`")},
        {"posted from an opaque document", Transport::posted_message, posted_ping, "about:blank", "",
         reply_delivery(7, false, "calls from the origin `null` are not allowed by capability `main-capability`")},
        {"posted stamp alone", Transport::posted_message, std::string(kOther) + "\n8\n", "http://127.0.0.1:5000/", "",
         reply_delivery(8, true, "null")},
        // With no token and id there is no one to answer.
        {"posted without an id", Transport::posted_message, std::string(kOther) + "\n" + ping,
         "http://127.0.0.1:5000/", "", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> answers;
        Arrival arrival{c.transport, c.text, c.engine_address, nullptr};
        // A posted message has no way to answer directly, so its answer function stays null and
        // the result has to arrive through `delivered`.
        if (c.transport != Transport::posted_message) {
            arrival.answer = [&answers](std::string_view text) { answers.emplace_back(text); };
        }
        delivered.clear();
        main_view->receive(std::move(arrival));
        run_loop();
        // An empty expected text means that no answer at all was sent, not that an empty one was.
        EXPECT_EQ(answers, c.answer.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.answer})
            << c.name;
        if (c.delivery.empty()) {
            EXPECT_TRUE(delivered.empty()) << c.name;
        } else {
            // Fatal on a mismatch, because the first element is read next.
            ASSERT_EQ(delivered.size(), 1u) << c.name;
            EXPECT_EQ(delivered[0].first, kOther) << c.name;
            EXPECT_EQ(delivered[0].second, c.delivery) << c.name;
        }
    }
    EXPECT_NE(pages().find(kOther), nullptr) << "a posted call makes its page known";
}

TEST(BridgeCreate, SetsNobodyDeclaredAndBadPatternsFailTheBuild) {
    struct Case {
        const char* name;
        std::vector<std::string> permissions;
        std::vector<std::string> remote_urls;
        std::string error;
    };
    const Case cases[] = {
        {"a set of no extension", {"core:default", "fs:default"}, {"http://localhost:*"},
         "capability main-capability: unknown permission set `fs:default`"},
        // Only their extensions declare these: a shell without them knows
        // only its own.
        {"an extension's set without the extension", {"core:default", "process:default"}, {"http://localhost:*"},
         "capability main-capability: unknown permission set `process:default`"},
        {"a set named by one of its commands", {"plugin:app|version"}, {"http://localhost:*"},
         "capability main-capability: unknown permission set `plugin:app|version`"},
        {"a path in a pattern", {"core:default"}, {"http://localhost:*/admin/*"}, "only an origin can be matched"},
    };
    for (const auto& c : cases) {
        // Each turn starts from the full sample settings and replaces only the permissions and the
        // remote patterns, so an error can come only from these two.
        auto settings = main_settings();
        settings.capability.permissions = c.permissions;
        settings.capability.remote_urls = c.remote_urls;
        // Only the shell's own sets are passed, so `process:default` is unknown here although the
        // fixture's setup accepts it.
        const auto created = Bridge::create(settings, nullptr, {}, core_permission_sets());
        ASSERT_FALSE(created.ok()) << c.name;
        EXPECT_NE(created.error().find(c.error), std::string::npos) << c.name << ": " << created.error();
    }
}

TEST(BridgeAllowList, TheShellsOwnSetsAreItsGroupsAndTheirUnion) {
    const auto& core = core_permission_sets();
    const auto all = resolve_allow_list({"core:default"}, core);
    ASSERT_TRUE(all.ok()) << all.error();
    std::set<std::string> groups_union;
    for (const auto& [name, commands] : core) {
        // Besides being the union under test, this name cannot be cut as below: it passes both
        // checks of its form, but with 12 characters it is shorter than the 13 taken off, and the
        // unsigned subtraction would wrap.
        if (name == "core:default") continue;
        ASSERT_TRUE(name.starts_with("core:") && name.ends_with(":default")) << name;
        // Cuts out the group between `core:` (5 characters) and `:default` (8). For
        // `core:window:default` that is 19 - 5 - 8 = 6 characters from position 5, `window`, so
        // its commands must begin with `plugin:window|`.
        const std::string group = name.substr(5, name.size() - 5 - 8);
        for (const auto& command : commands) {
            EXPECT_TRUE(command.starts_with("plugin:" + group + "|")) << name << ": " << command;
            groups_union.insert(command);
        }
    }
    // Equality checks both directions: a command of some group that the union lacks fails, and so
    // does one in the union that no group declares.
    EXPECT_EQ(*all, groups_union);
    // No group of an extension, and nothing that creates, moves, resizes or
    // closes a window.
    for (const char* name : {"plugin:process|exit", "plugin:updater|check", "plugin:window|create",
                             "plugin:window|close", "plugin:window|set_size", "plugin:window|set_position",
                             "plugin:webview|create_webview", "plugin:window|destroy"}) {
        EXPECT_EQ(all->count(name), 0u) << name;
    }
}

// What an extension may declare: sets of its own, of shell commands.
TEST(BridgeAllowList, AnExtensionsSetsAreCheckedWhenTheShellGathersThem) {
    struct Case {
        const char* name;
        PermissionSets declared;
        std::string error;  // empty: accepted
    };
    // The refused cases fix the rules for a declared set: a lower-case group and set name with
    // neither part empty, a name not yet taken, a group other than `core`, and commands of the
    // shell's `plugin:` form only. `core:default` breaks two of them and must be reported as
    // declared already, so that check comes before the one on the group.
    const Case cases[] = {
        {"a set of its own", {{"diagnostics:default", {"plugin:diagnostics|ping"}}}, ""},
        {"several, one empty", {{"diagnostics:default", {}}, {"diagnostics:all", {"plugin:diagnostics|ping"}}}, ""},
        {"the shell's own set", {{"core:default", {"plugin:window|create"}}},
         "diagnostics: the permission set `core:default` is declared already"},
        {"a set of one of the shell's groups", {{"core:window:default", {"plugin:window|create"}}},
         "diagnostics: the permission set `core:window:default` is declared already"},
        {"a new set in the shell's group", {{"core:diagnostics", {"plugin:diagnostics|ping"}}},
         "diagnostics: the permission set `core:diagnostics` is in the shell's group `core`"},
        {"another extension's set", {{"process:default", {"plugin:diagnostics|ping"}}},
         "diagnostics: the permission set `process:default` is declared already"},
        {"no group", {{"default", {"plugin:diagnostics|ping"}}},
         "diagnostics: the permission set `default` is not named <group>:<set>"},
        {"empty part", {{"diagnostics:", {"plugin:diagnostics|ping"}}},
         "diagnostics: the permission set `diagnostics:` is not named <group>:<set>"},
        {"upper case", {{"Diagnostics:default", {"plugin:diagnostics|ping"}}},
         "diagnostics: the permission set `Diagnostics:default` is not named <group>:<set>"},
        {"one of the program's own commands", {{"diagnostics:default", {"save_file"}}},
         "diagnostics: the permission set `diagnostics:default` names `save_file`, which is not a shell command"},
    };
    for (const auto& c : cases) {
        Extension diagnostics;
        diagnostics.name = "diagnostics";
        diagnostics.permission_sets = c.declared;
        // The process extension is in the list as well, so `process:default` is taken and the case
        // that declares it again has something to collide with.
        const auto known = known_permission_sets({process_control_extension(), diagnostics});
        if (c.error.empty()) {
            ASSERT_TRUE(known.ok()) << c.name << ": " << known.error();
            for (const auto& [name, commands] : c.declared) EXPECT_EQ(known->at(name), commands) << c.name;
            EXPECT_EQ(known->at("process:default"),
                      (std::vector<std::string>{"plugin:process|exit", "plugin:process|restart"}));
            // An accepted extension adds sets of its own but must not widen the shell's union, or
            // a capability naming only `core:default` would gain the extension's commands.
            EXPECT_EQ(known->at("core:default"), core_permission_sets().at("core:default"));
        } else {
            ASSERT_FALSE(known.ok()) << c.name;
            EXPECT_EQ(known.error(), c.error) << c.name;
        }
    }
}

// A capability that names an extension's set lets the page call that set's
// commands, and only those of the extension's commands.
TEST(BridgeAllowList, ACapabilityNamingAnExtensionsSetReachesItsCommands) {
    Extension diagnostics;
    diagnostics.name = "diagnostics";
    diagnostics.commands["plugin:diagnostics|ping"] = [](App&, Call& call) {
        call.reply.resolve(nlohmann::json("pong"));
    };
    // This command has a handler but belongs to no set. Its refusal must therefore come from the
    // allow-list and not from a missing handler.
    diagnostics.commands["plugin:diagnostics|dump"] = [](App&, Call& call) {
        call.reply.resolve(nlohmann::json("secrets"));
    };
    diagnostics.permission_sets["diagnostics:default"] = {"plugin:diagnostics|ping"};
    const auto sets = known_permission_sets({diagnostics});
    ASSERT_TRUE(sets.ok()) << sets.error();
    auto settings = main_settings();
    // The sample permissions have to be replaced: only the core and diagnostics sets are known
    // here, so `process:default` or `updater:default` would make the creation fail.
    settings.capability.permissions = {"core:default", "diagnostics:default"};
    auto bridge = Bridge::create(settings, nullptr, diagnostics.commands, *sets);
    ASSERT_TRUE(bridge.ok()) << bridge.error();
    EXPECT_EQ((*bridge)->allow_list().count("plugin:diagnostics|ping"), 1u);

    FakeApp app;
    std::deque<std::function<void()>> loop;
    // Deliveries can be dropped because engine messages are answered through their own function.
    // The loop is captured by reference and is declared before the view, so it is still there when
    // the view is destroyed.
    ViewBridge view(
        app, **bridge, "main", kHome, [](const std::string&, const std::string&) {},
        [&](std::function<void()> task) { loop.push_back(std::move(task)); });
    const auto send = [&](const std::string& command) {
        AnswerLog log;
        view.receive({Transport::engine_message, message(R"({"cmd":")" + command + R"("})"), {}, log.answer()});
        // The queue has to be emptied before the log is returned, because an admitted call is
        // answered only when its task runs and the answer is written into this local log.
        while (!loop.empty()) {
            auto task = std::move(loop.front());
            loop.pop_front();
            task();
        }
        return log;
    };
    const auto ping = send("plugin:diagnostics|ping");
    EXPECT_TRUE(ping.ok) << ping.text;
    EXPECT_EQ(ping.text, R"("pong")");
    const auto dump = send("plugin:diagnostics|dump");
    EXPECT_FALSE(dump.ok);
    EXPECT_EQ(dump.text, "command `plugin:diagnostics|dump` is not allowed by capability `main-capability`");
}

TEST(BridgeReply, AnswersOnceAndTellsThePageWhenNobodyAnswered) {
    ReplyLog first;
    {
        // A reply and its copies share one answer: once the copy has resolved, the original counts
        // as answered and its later reject and resolve do nothing. Both objects end with this
        // block, before the count is checked, so an extra answer sent on destruction would show
        // too.
        Reply reply = first.reply();
        Reply copy = reply;
        copy.resolve_json("1");
        reply.reject("too late");
        reply.resolve(nlohmann::json(2));
        EXPECT_TRUE(reply.answered());
    }
    EXPECT_EQ(first.answers, 1);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.text, "1");

    ReplyLog dropped;
    { Reply reply = dropped.reply(); }
    // The reply was destroyed without being used. It must then send an error itself, or the page
    // would wait for an answer that never comes.
    EXPECT_EQ(dropped.answers, 1);
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.text, "the command ended without giving a reply");
}

TEST(BridgeReply, EnvelopesCarryJsonValuesAndEscapedErrors) {
    // A value is already JSON text and goes in as it stands, while an error is plain text and has
    // to be escaped into a JSON string.
    EXPECT_EQ(reply_envelope(true, R"({"a":null})"), R"({"ok":true,"value":{"a":null}})");
    EXPECT_EQ(reply_envelope(false, "bad \"quote\"\n"), R"({"ok":false,"error":"bad \"quote\"\n"})");
    // Invalid UTF-8 in an error never breaks the envelope.
    const auto envelope = reply_envelope(false, std::string("bad \xff byte"));
    // By default nlohmann's dump throws on bytes that are not valid UTF-8, such as 0xff, so the
    // envelope needs a way of writing them that still gives acceptable JSON. The check leaves open
    // how the byte appears.
    EXPECT_TRUE(nlohmann::json::accept(envelope)) << envelope;
}

TEST(BridgeMessages, StampAndCallAreSplitWithoutCopyingTheCall) {
    // Port 5001 and the frame flag `0` would be refused by a view, yet they must parse: splitting
    // a message and judging its caller are separate steps.
    const std::string raw = message(R"({"cmd":"x"})", "http://localhost:5001", "0");
    const auto parsed = parse_inbound_message(raw);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->origin, "http://localhost:5001");
    EXPECT_FALSE(parsed->top_frame);
    EXPECT_EQ(parsed->page_token, kToken);
    EXPECT_EQ(parsed->body, R"({"cmd":"x"})");
    // The body has to start exactly where the last body.size() bytes of `raw` start, which a copy
    // would not. The parsed body therefore points into `raw` and is good only as long as that
    // string lives unchanged.
    EXPECT_EQ(parsed->body.data(), raw.data() + raw.size() - parsed->body.size());
}

// A raw argument decoded as it arrived is carried to the command beside the
// arguments, under the rules of raw text: named by the call, given once.
TEST(BridgeMessages, ARawArgumentDecodedAsItArrivedKeepsTheRulesOfRawText) {
    // The least a decoder can be: one byte of space, commits ignored and an empty result. It is
    // enough here because the cases turn on the argument's name and not on its bytes.
    class Nothing final : public ArgumentDecoder {
    public:
        std::span<char> space() override { return {byte_, 1}; }
        void commit(std::size_t) override {}
        Result<std::span<const std::uint8_t>> finish() override { return std::span<const std::uint8_t>(); }

    private:
        char byte_[1];
    };
    const struct {
        const char* json;
        // The name the bytes were decoded under. The call's `tail` must give the same name, and
        // `args` must not already hold it: with `data` here, a `tail` of `other` or no `tail` at
        // all is refused.
        const char* key;
        const char* error;  // nullptr: decoded
    } cases[] = {
        {R"({"cmd":"save","args":{"name":"n"},"tail":"data"})", "data", nullptr},
        {R"({"cmd":"save","args":{"name":"n"},"tail":"other"})", "data", "malformed call: a raw argument and its name come together"},
        {R"({"cmd":"save","args":{"name":"n"}})", "data", "malformed call: a raw argument and its name come together"},
        {R"({"cmd":"save","args":{"data":"x"},"tail":"data"})", "data", "malformed call: the argument `data` is given twice"},
    };
    for (const auto& c : cases) {
        // Ownership of the decoder passes into decode_call, so each case needs a new one.
        auto decoded = decode_call(c.json, DecodedArgument{c.key, std::make_unique<Nothing>()});
        if (c.error != nullptr) {
            ASSERT_FALSE(decoded.ok()) << c.json;
            EXPECT_EQ(decoded.error(), c.error);
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->args, (nlohmann::json{{"name", "n"}}));
        ASSERT_TRUE(decoded->decoded_argument.has_value());
        EXPECT_EQ(decoded->decoded_argument->key, "data");
    }
}

// What the transport reads off a call's JSON before its raw text arrives.
TEST(BridgeMessages, TheRawArgumentIsNamedByTheCallsOwnMembersOnly) {
    const auto named = [](std::string_view json) {
        const auto head = parse_call_head(json);
        const auto key = head ? head->raw_argument() : std::nullopt;
        return key ? head->command + "/" + *key : std::string("<none>");
    };
    // The `tail` inside `args` is an ordinary argument that happens to share the name; the member
    // beside `cmd` is the one that counts, so the result is `data` and not `x`.
    EXPECT_EQ(named(R"({"cmd":"save_file","args":{"filename":"a","tail":"x"},"tail":"data"})"), "save_file/data");
    // Here both members sit inside `args`, so the call itself has neither a command nor a raw
    // argument.
    EXPECT_EQ(named(R"({"args":{"cmd":"save_file","tail":"data"}})"), "<none>");
    EXPECT_EQ(named(R"({"cmd":"save_file","args":{}})"), "<none>");
    EXPECT_EQ(named(R"({"cmd":"save_file","tail":5})"), "<none>");
    EXPECT_EQ(named(R"(["save_file","data"])"), "<none>");
    // 100000 brackets are opened and never closed. The reader has to give up on such input and
    // return nothing, without recursing once for each bracket.
    EXPECT_EQ(named("{\"cmd\":\"s\",\"args\":" + std::string(100000, '[') + "}"), "<none>");
}

}  // namespace
}  // namespace fennic::shell
