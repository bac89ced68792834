// The shell's own commands (app, event, resources) and the process-control
// extension, called the way the bridge calls them.
#include <gtest/gtest.h>

#include "shell/bridge.h"
#include "shell/process_control.h"
#include "shell/recording_app.h"

namespace fennic::shell {
namespace {

using nlohmann::json;
using test::FakeApp;
using test::ReplyLog;

struct Expect {
    const char* name;
    json args;
    bool ok;
    std::string text;
};

class ShellCommands : public ::testing::Test {
protected:
    ShellCommands() {
        ShellSettings settings;
        settings.product_name = "Fennic";
        settings.version = "0.3.1";
        settings.identifier = "com.fennic.moxtel";
        commands = core_shell_commands(settings);
        for (auto& [name, command] : process_control_extension().commands) commands[name] = command;
        page = std::make_shared<Page>("main", "feedfacefeedface", [this](const std::string&, const std::string& text) {
            deliveries.push_back(json::parse(text));
        });
    }

    ReplyLog call(const std::string& name, const json& args) {
        ReplyLog log;
        const auto it = commands.find(name);
        EXPECT_NE(it, commands.end()) << name;
        if (it == commands.end()) return log;
        Call c{name, args, log.reply(), page};
        it->second(app, c);
        return log;
    }

    void expect(const Expect& e) {
        const auto log = call(e.name, e.args);
        EXPECT_EQ(log.answers, 1) << e.name << " " << e.args;
        EXPECT_EQ(log.ok, e.ok) << e.name << " " << e.args << ": " << log.text;
        EXPECT_EQ(log.text, e.text) << e.name << " " << e.args;
    }

    std::map<std::string, ShellCommand> commands;
    FakeApp app;
    std::shared_ptr<Page> page;
    std::vector<json> deliveries;
};

TEST_F(ShellCommands, AppGroupTellsTheIdentity) {
    const Expect cases[] = {
        {"plugin:app|version", json::object(), true, R"("0.3.1")"},
        {"plugin:app|identifier", {{"ignored", 1}}, true, R"("com.fennic.moxtel")"},
        {"plugin:app|shell_version", json::object(), true, json(shell_version()).dump()},
    };
    for (const auto& e : cases) expect(e);
    EXPECT_NE(shell_version().find('.'), std::string::npos) << shell_version();
}

TEST_F(ShellCommands, ExitTakesAWholeNumberCodeAndAsksTheAppToExit) {
    const std::string prefix = "invalid argument `code` of command `plugin:process|exit`: ";
    const Expect cases[] = {
        {"plugin:process|exit", {{"code", 3}}, true, "null"},
        {"plugin:process|exit", {{"code", 0}}, true, "null"},
        {"plugin:process|exit", {{"code", -1}}, true, "null"},
        {"plugin:process|exit", {{"code", 4.0}}, true, "null"},
        {"plugin:process|exit", {{"code", 2147483647}}, true, "null"},
        {"plugin:process|exit", json::object(), false, prefix + "the command is missing the required key `code`"},
        {"plugin:process|exit", {{"code", nullptr}}, false, prefix + "expected a whole number, found null"},
        {"plugin:process|exit", {{"code", "3"}}, false, prefix + "expected a whole number, found string"},
        {"plugin:process|exit", {{"code", 1.5}}, false, prefix + "expected a whole number, found a fraction"},
        {"plugin:process|exit", {{"code", 2147483648LL}}, false, prefix + "the number is outside -2147483648 to 2147483647"},
        {"plugin:process|exit", {{"code", 18446744073709551615ULL}}, false,
         prefix + "the number is outside -2147483648 to 2147483647"},
    };
    for (const auto& e : cases) expect(e);
    EXPECT_EQ(app.exit_requests, (std::vector<int>{3, 0, -1, 4, 2147483647}));
    EXPECT_EQ(app.restart_requests, 0);
}

TEST_F(ShellCommands, RestartAsksTheAppOrReportsWhyItCannot) {
    expect({"plugin:process|restart", json::object(), true, "null"});
    EXPECT_EQ(app.restart_requests, 1);
    app.restart_error = "this shell cannot restart the program";
    expect({"plugin:process|restart", json::object(), false, "this shell cannot restart the program"});
    EXPECT_EQ(app.restart_requests, 1);
    EXPECT_TRUE(app.exit_requests.empty());
}

TEST_F(ShellCommands, ListenedEventsReachThePageWithTheirListenerIds) {
    expect({"plugin:event|listen", {{"event", "fennic-single-instance-focus"}, {"handler", 7}}, true, "7"});
    expect({"plugin:event|listen", {{"event", "fennic-single-instance-focus"}, {"handler", 9}}, true, "9"});
    EXPECT_EQ(page->listeners_of("fennic-single-instance-focus"), (std::vector<std::uint64_t>{7, 9}));

    EXPECT_TRUE(page->deliver_event("fennic-single-instance-focus", "null"));
    EXPECT_FALSE(page->deliver_event("other-event", "1"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0], json::parse(R"({"kind":"event","event":"fennic-single-instance-focus","ids":[7,9],"payload":null})"));

    expect({"plugin:event|unlisten", {{"event", "fennic-single-instance-focus"}, {"eventId", 7}}, true, "null"});
    EXPECT_EQ(page->listeners_of("fennic-single-instance-focus"), (std::vector<std::uint64_t>{9}));
}

TEST_F(ShellCommands, EventArgumentsAreChecked) {
    const auto prefix = [](const char* key, const char* command) {
        return std::string("invalid argument `") + key + "` of command `" + command + "`: ";
    };
    const Expect cases[] = {
        {"plugin:event|listen", {{"handler", 1}}, false,
         prefix("event", "plugin:event|listen") + "the command is missing the required key `event`"},
        {"plugin:event|listen", {{"event", "a b"}, {"handler", 1}}, false,
         prefix("event", "plugin:event|listen") + "event names consist of letters, digits, '-', '/', ':' and '_'"},
        {"plugin:event|listen", {{"event", ""}, {"handler", 1}}, false,
         prefix("event", "plugin:event|listen") + "event names consist of letters, digits, '-', '/', ':' and '_'"},
        {"plugin:event|listen", {{"event", "e"}}, false,
         prefix("handler", "plugin:event|listen") + "the command is missing the required key `handler`"},
        {"plugin:event|listen", {{"event", "e"}, {"handler", -1}}, false,
         prefix("handler", "plugin:event|listen") + "the number is outside 0 to 9007199254740991"},
        {"plugin:event|unlisten", {{"event", "e"}}, false,
         prefix("eventId", "plugin:event|unlisten") + "the command is missing the required key `eventId`"},
        {"plugin:event|emit", {{"event", 5}}, false,
         prefix("event", "plugin:event|emit") + "expected a string, found number"},
        {"plugin:event|emit_to", {{"event", "e"}}, false,
         prefix("target", "plugin:event|emit_to") + "the command is missing the required key `target`"},
        {"plugin:event|emit_to", {{"target", 3}, {"event", "e"}}, false,
         prefix("target", "plugin:event|emit_to") + "expected a window label or an object with a label"},
        {"plugin:event|emit_to", {{"target", "elsewhere"}, {"event", "e"}}, false, "no window labelled `elsewhere`"},
    };
    for (const auto& e : cases) expect(e);
    EXPECT_TRUE(app.emitted.empty());
    EXPECT_TRUE(page->listeners_of("e").empty());
}

TEST_F(ShellCommands, EmitGoesToTheAppWithThePayloadOrNull) {
    expect({"plugin:event|emit", {{"event", "saved"}, {"payload", {{"path", "/x"}}}}, true, "null"});
    expect({"plugin:event|emit", {{"event", "ping"}}, true, "null"});
    expect({"plugin:event|emit_to", {{"target", "main"}, {"event", "a:b/c_d-e"}, {"payload", 1}}, true, "null"});
    expect({"plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "x"}}, true,
           "null"});
    ASSERT_EQ(app.emitted.size(), 4u);
    EXPECT_EQ(app.emitted[0].event, "saved");
    EXPECT_EQ(app.emitted[0].payload, (json{{"path", "/x"}}));
    EXPECT_EQ(app.emitted[1].payload, json(nullptr));
    EXPECT_EQ(app.emitted[2].target, "main");
    EXPECT_EQ(app.emitted[2].event, "a:b/c_d-e");
    EXPECT_EQ(app.emitted[3].target, "main");
}

struct Counted : Resource {
    explicit Counted(int& live) : live_(live) { ++live_; }
    ~Counted() override { --live_; }
    int& live_;
};

TEST_F(ShellCommands, ResourcesCloseOnlyTheirOwnId) {
    int live = 0;
    const auto first = page->resources().add(std::make_shared<Counted>(live));
    const auto second = page->resources().add(std::make_shared<Counted>(live));
    ASSERT_EQ(live, 2);
    expect({"plugin:resources|close", {{"rid", first}}, true, "null"});
    EXPECT_EQ(live, 1);
    EXPECT_NE(page->resources().get(second), nullptr);
    const Expect refused[] = {
        {"plugin:resources|close", {{"rid", first}}, false, "resource id " + std::to_string(first) + " not found"},
        {"plugin:resources|close", {{"rid", 999}}, false, "resource id 999 not found"},
        {"plugin:resources|close", {{"rid", "1"}}, false,
         "invalid argument `rid` of command `plugin:resources|close`: expected a whole number, found string"},
    };
    for (const auto& e : refused) expect(e);
    EXPECT_EQ(live, 1);
    page->close();
    EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace fennic::shell
