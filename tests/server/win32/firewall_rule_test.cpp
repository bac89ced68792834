// The firewall step on Windows, with a stand-in netsh.exe found where netsh
// is looked for: the command line it receives, and the one log line for each
// way the run can end.
#include "server/firewall_rule.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/win32/child_support.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"
#include "sys/windows_command_line.h"

namespace fennic::server {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// A recorder program copied in as netsh.exe lets add_firewall_rule run for real while the tests
// compare the lines it logs. Environment variables steer the recorder: one names the file that
// receives the command line, others set its exit code and error text. They and PATH must be set
// before the call, because the child process inherits them when it starts. The node path contains
// blanks, so the quoting of the command line matters.
const std::string kNode = "C:\\Program Files\\Fennic App\\runtime\\node\\node.exe";
// The app's rule name, as its names give it.
const std::string kRule = "Orrel Notes Node Localhost";

// Each line is copied into a string inside the callback, since a string_view does not own its
// text. Comparing the whole vector catches an extra line as well as a wrong one.
std::vector<std::string> logged_lines(const std::string& node) {
    std::vector<std::string> lines;
    add_firewall_rule(kRule, node, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(Win32FirewallRule, NetshGetsTheRuleWithTheNodePathAsOneWord) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "bin");
    fs::copy_file(test::host_path(FENNIC_COMMAND_LINE_RECORDER), tmp.path() / "bin" / "netsh.exe");
    test::ScopedEnv env;
    // PATH holds this one folder, so a search of it finds the copy and nothing else.
    env.set("PATH", sys::win32::to_utf8((tmp.path() / "bin").native()));
    env.set("FENNIC_RECORDED_COMMAND_LINE", sys::win32::to_utf8((tmp.path() / "line.txt").native()));

    EXPECT_EQ(logged_lines(kNode), std::vector<std::string>{"firewall rule add succeeded"});
    const std::string recorded = test::read_text(tmp.path() / "line.txt");
    // A word with a blank is quoted whole, `name=` and `program=` included, not just the value
    // after the equals sign.
    EXPECT_EQ(recorded, "netsh advfirewall firewall add rule \"name=Orrel Notes Node Localhost\" dir=in "
                        "action=allow \"program=C:\\Program Files\\Fennic App\\runtime\\node\\node.exe\" "
                        "enable=yes profile=any protocol=TCP localip=127.0.0.1 remoteip=127.0.0.1 "
                        "localport=5000-5010");
    int count = 0;
    // Splitting with Windows' own parser tests the quoting from the receiving side: fifteen words
    // counting `netsh`, with the program word still whole at index 8 despite the two blanks in its
    // path.
    LPWSTR* args = ::CommandLineToArgvW(sys::win32::to_wide(recorded).c_str(), &count);
    ASSERT_EQ(count, 15);
    EXPECT_EQ(sys::win32::to_utf8(args[8]), "program=" + kNode);
    ::LocalFree(args);
}

TEST(Win32FirewallRule, EachOutcomeIsOneLine) {
    struct Case {
        const char* exit_code;
        const char* standard_error;
        std::string line;
    };
    // The error text is trimmed at both ends but not inside: "first\r\nsecond\r\n" loses only its
    // last line break. With exit code 0 the text is not logged.
    const Case cases[] = {
        {"1", "", "firewall rule add failed: status=Some(1) stderr="},
        {"1", " \r\nThe requested operation requires elevation (Run as administrator).\r\n\r\n",
         "firewall rule add failed: status=Some(1) stderr=The requested operation requires elevation (Run as "
         "administrator)."},
        {"3", "first\r\nsecond\r\n", "firewall rule add failed: status=Some(3) stderr=first\r\nsecond"},
        {"0", "ignored warning\r\n", "firewall rule add succeeded"},
    };
    TempDir tmp;
    fs::create_directories(tmp.path() / "bin");
    fs::copy_file(test::host_path(FENNIC_COMMAND_LINE_RECORDER), tmp.path() / "bin" / "netsh.exe");
    test::ScopedEnv env;
    env.set("PATH", sys::win32::to_utf8((tmp.path() / "bin").native()));
    env.set("FENNIC_RECORDED_COMMAND_LINE", sys::win32::to_utf8((tmp.path() / "line.txt").native()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new scope for each turn keeps one case's exit code and error text from reaching the
        // next.
        test::ScopedEnv outcome;
        outcome.set("FENNIC_RECORDER_EXIT_CODE", c.exit_code);
        if (*c.standard_error != '\0') outcome.set("FENNIC_RECORDER_STDERR", c.standard_error);
        EXPECT_EQ(logged_lines(kNode), std::vector<std::string>{c.line});
    }
}

TEST(Win32FirewallRule, NoNetshIsLoggedAsAnError) {
    TempDir tmp;
    // The folder is empty, so the launch itself fails: the line says `error` with the system's
    // text, not `failed` with a status.
    test::ScopedEnv env("PATH", sys::win32::to_utf8(tmp.path().native()).c_str());
    EXPECT_EQ(logged_lines(kNode),
              std::vector<std::string>{"firewall rule add error: " + sys::win32::system_error_text(ERROR_FILE_NOT_FOUND)});
}

}  // namespace
}  // namespace fennic::server
