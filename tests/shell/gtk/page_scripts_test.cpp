// The page-side scripts are real .js files embedded at build time. Node
// checks their syntax, both as written and as the shell injects them (after
// its placeholders are filled in, or the page API joined with its
// transport), and the program carries exactly the files' text.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/gtk/webkit/gtk_bridge.h"
#include "shell/large_call.h"
#include "shell/page_api_script.h"
#include "shell/scripts/embedded_scripts.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic::test {
namespace {

namespace fs = std::filesystem;

const fs::path kScriptDir = fs::path(FENNIC_SOURCE_DIR) / "src" / "shell" / "scripts";

struct NodeCheck {
    std::optional<int> exit_code;
    std::string output;
};

// `node --check` parses the file without running it.
NodeCheck node_check(const fs::path& script, const TempDir& scratch) {
    const fs::path log = scratch / (script.filename().string() + ".check.log");
    ChildProcess node(node_binary(), {"--check", script.string()}, {}, log);
    NodeCheck result;
    result.exit_code = node.wait_for_exit(std::chrono::seconds(30));
    result.output = fs::exists(log) ? read_file(log) : std::string();
    return result;
}

struct ScriptCase {
    const char* file;
    std::string_view (*embedded)();
};

const ScriptCase kScripts[] = {
    {"page_api_core.js", &shell::scripts::page_api_core},
    {"page_api_webkit.js", &shell::scripts::page_api_webkit},
    {"bridge_world.js", &shell::scripts::bridge_world},
    {"page_api_webview2.js", &shell::scripts::page_api_webview2},
};

class PageScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(PageScript, NodeAcceptsTheFileAsWritten) {
    TempDir scratch;
    const NodeCheck check = node_check(kScriptDir / GetParam().file, scratch);
    ASSERT_TRUE(check.exit_code.has_value()) << "node --check did not finish";
    EXPECT_EQ(*check.exit_code, 0) << check.output;
}

TEST_P(PageScript, TheProgramCarriesTheFilesText) {
    EXPECT_EQ(GetParam().embedded(), read_file(kScriptDir / GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Scripts, PageScript, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<ScriptCase>& script) {
                             std::string name = script.param.file;
                             return name.substr(0, name.find('.'));
                         });

TEST(PageScripts, TheBridgeScriptAsInjectedHasItsNamesFilledInAndParses) {
    const std::string script = shell::gtk::bridge_world_script();
    EXPECT_EQ(script.find("@HANDLER@"), std::string::npos);
    EXPECT_EQ(script.find("@CALL@"), std::string::npos);
    EXPECT_EQ(script.find("@DELIVER@"), std::string::npos);
    EXPECT_EQ(script.find("@LARGE_CALL@"), std::string::npos);
    EXPECT_NE(script.find("var LARGE_CALL = \"" + std::string(shell::kLargeCallAddress) + "\";"), std::string::npos);
    EXPECT_NE(script.find("handlers[\"fennic\"]"), std::string::npos);
    EXPECT_NE(script.find("var CALL = \"" + std::string(shell::kCallEvent) + "\";"), std::string::npos);
    EXPECT_NE(script.find("var DELIVER = \"" + std::string(shell::kDeliverEvent) + "\";"), std::string::npos);

    TempDir scratch;
    const fs::path injected = scratch / "bridge_world.injected.js";
    write_file(injected, script);
    const NodeCheck check = node_check(injected, scratch);
    ASSERT_TRUE(check.exit_code.has_value()) << "node --check did not finish";
    EXPECT_EQ(*check.exit_code, 0) << check.output;
}

// The page API as each platform injects it: the transport called with the
// API, one script that parses.
struct JoinedCase {
    const char* name;
    std::string_view (*script)();
    std::string_view (*transport)();
};

const JoinedCase kJoined[] = {
    {"webkit", &shell::page_api_script, &shell::scripts::page_api_webkit},
    {"webview2", &shell::webview2_page_api_script, &shell::scripts::page_api_webview2},
};

TEST(PageScripts, ThePageApiAsInjectedIsItsTransportCalledWithTheApiAndParses) {
    for (const JoinedCase& joined : kJoined) {
        SCOPED_TRACE(joined.name);
        const std::string script(joined.script());
        EXPECT_EQ(script, std::string(joined.transport()) + "(" + std::string(shell::scripts::page_api_core()) + ");\n");

        TempDir scratch;
        const fs::path injected = scratch / (std::string(joined.name) + ".injected.js");
        write_file(injected, script);
        const NodeCheck check = node_check(injected, scratch);
        ASSERT_TRUE(check.exit_code.has_value()) << "node --check did not finish";
        EXPECT_EQ(*check.exit_code, 0) << check.output;
    }
}

// WebView2's page API, run by node against a stand-in for
// window.chrome.webview (tests/fixtures/page-api): what it posts for a call,
// replies and events for its own token only, long strings sent raw.
TEST(PageScripts, TheWebView2PageApiPostsCallsAndTakesOnlyItsOwnPagesMessages) {
    TempDir scratch;
    const fs::path script = scratch / "webview2_page_api.js";
    write_file(script, std::string(shell::webview2_page_api_script()));
    const fs::path log = scratch / "webview2_page_api.log";
    ChildProcess node(node_binary(),
                      {(fs::path(FENNIC_TEST_FIXTURES) / "page-api" / "webview2_page_api_check.js").string(),
                       script.string()},
                      {}, log);
    const auto exit_code = node.wait_for_exit(std::chrono::seconds(60));
    ASSERT_TRUE(exit_code.has_value()) << "node did not finish";
    EXPECT_EQ(*exit_code, 0) << (fs::exists(log) ? read_file(log) : std::string());
}

// A script that does not parse must fail the check, or the checks above
// would prove nothing.
TEST(PageScripts, NodeRefusesAScriptThatDoesNotParse) {
    TempDir scratch;
    const fs::path broken = scratch / "broken.js";
    write_file(broken, "(function () { var handler = handlers[@HANDLER@]; })();\n");
    const NodeCheck check = node_check(broken, scratch);
    ASSERT_TRUE(check.exit_code.has_value()) << "node --check did not finish";
    EXPECT_NE(*check.exit_code, 0);
}

}  // namespace
}  // namespace fennic::test
