// The text of the deferred cleanup helper's command line: quoting for the
// POSIX shell (checked by a real shell) and the PowerShell script.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/cleanup_script.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;

// What the shell makes of `printf %s QUOTED`: the text the quoting stands for.
std::string shell_reading_of(const std::string& quoted) {
    // The %s format prints its argument byte for byte and adds no newline, so percent signs and
    // backslashes in the text survive and the result can be compared exactly.
    const std::string command = "printf %s " + quoted;
    FILE* pipe = ::popen(command.c_str(), "r");
    // This text equals none of the names under test, so a shell that cannot start shows up as a
    // mismatch.
    if (pipe == nullptr) return "<popen failed>";
    std::string out;
    char buffer[256];
    // The count from fread sets how much is appended, so output longer than the buffer arrives in
    // several rounds and no terminator is needed.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Each name but the first holds something a shell or a quoting routine could mistake: quotes
// alone, expansions, operators, line breaks, globs, a leading dash or bytes that are no valid
// UTF-8.
const std::string kAwkwardNames[] = {
    "plain",
    "with space",
    "O'Neil",
    "''",
    "'",
    "O\xE2\x80\x99Neil \xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x9Ay\xE2\x80\x9B",
    "$HOME ${PATH} $(echo injected) `echo injected`",
    "a;b && c || d | e & f > g < h",
    "\"double\" \\back\\slash",
    "line\nbreak\ttab",
    "*?[a-z]~",
    "-rf",
    "!history #comment",
    "\xFF\xFE not utf-8",
};

TEST(CleanupScriptShellQuoting, TheShellReadsBackExactlyTheText) {
#ifdef _WIN32
    // The skip returns from the test body, so the loop below starts no shell on Windows.
    GTEST_SKIP() << "needs a POSIX shell to read the text back";
#endif
    for (const std::string& name : kAwkwardNames) {
        EXPECT_EQ(shell_reading_of(shell_single_quoted(name)), name) << shell_single_quoted(name);
    }
}

TEST(CleanupScriptShellQuoting, QuotesAreClosedAndReopenedAroundAnEscapedQuote) {
    EXPECT_EQ(shell_single_quoted("plain"), "'plain'");
    // Nothing can be escaped inside POSIX single quotes. The text is therefore split: 'O' ends the
    // first part, \' gives the bare quote, and 'Neil' opens the next; the shell joins the three
    // into one word.
    EXPECT_EQ(shell_single_quoted("O'Neil"), "'O'\\''Neil'");
    // Empty text still needs its pair of quotes, or the shell would see no argument at all.
    EXPECT_EQ(shell_single_quoted(""), "''");
}

TEST(CleanupScriptShell, ListsTheTargetsInOrderAfterTheWait) {
    const std::vector<fs::path> targets = {"/d/Quenmar-Dalo", "/d/O'Neil/Pellor Vant Ressik", "/d/app"};
    const std::string script = posix_cleanup_script(targets, 4242);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(script.rfind("pids='4242'\n", 0), 0u) << script;
    const auto wait = script.find("while [ \"$i\" -lt 120 ]");
    const auto list = script.find("for t in '/d/Quenmar-Dalo' '/d/O'\\''Neil/Pellor Vant Ressik' '/d/app'; do");
    const auto retries = script.find("while [ \"$attempt\" -lt 40 ]");
    // These checks must come before the order checks: npos is the largest value, so a missing list
    // would still count as being after the wait.
    ASSERT_NE(wait, std::string::npos) << script;
    ASSERT_NE(list, std::string::npos) << script;
    ASSERT_NE(retries, std::string::npos) << script;
    EXPECT_LT(wait, list);
    EXPECT_LT(list, retries);

    const HelperCommand command = posix_cleanup_command(targets, 4242);
    EXPECT_EQ(command.program, "/bin/sh");
    EXPECT_EQ(command.args, (std::vector<std::string>{"-c", script}));
}

TEST(CleanupScriptShell, WaitsForEveryProcessGiven) {
    const std::vector<fs::path> targets = {"/d/app"};
    const std::string script = posix_cleanup_script(targets, std::vector<std::int64_t>{4242, 17, 99999});
    EXPECT_EQ(script.rfind("pids='4242 17 99999'\n", 0), 0u) << script;
    // The overload for a single process must give the same script as a list of one.
    EXPECT_EQ(posix_cleanup_script(targets, 4242), posix_cleanup_script(targets, std::vector<std::int64_t>{4242}));
    EXPECT_EQ(posix_cleanup_command(targets, std::vector<std::int64_t>{1, 2}).args,
              (std::vector<std::string>{"-c", posix_cleanup_script(targets, std::vector<std::int64_t>{1, 2})}));
}

// The wait lasts at most about 60 seconds (120 rounds of 500 ms) and then goes on even if the
// process still runs. Each target gets up to 40 tries, 500 ms apart, and is left as soon as its
// path is gone. Errors are swallowed so that one stubborn target does not stop the next, and
// -LiteralPath keeps brackets in a name from acting as wildcards.
const std::string kPowerShellLoop =
    "; for ($i = 0; $i -lt 120; $i++) { if (-not (Get-Process -Id $pidToWait -ErrorAction SilentlyContinue)) "
    "{ break }; Start-Sleep -Milliseconds 500 }; foreach ($target in $targets) { for ($attempt = 0; $attempt "
    "-lt 40; $attempt++) { try { if (Test-Path -LiteralPath $target) { Remove-Item -LiteralPath $target -Recurse "
    "-Force -ErrorAction Stop } } catch {}; if (-not (Test-Path -LiteralPath $target)) { break }; Start-Sleep "
    "-Milliseconds 500 } }";

TEST(CleanupScriptPowerShell, HoldsTheQuotedTargetsInOrderThenThePidAndTheLoops) {
    // The last two names differ in their apostrophe, one ASCII and one typographic; both must come
    // out doubled below.
    const std::vector<std::string> targets = {
        "C:\\Users\\Ann Lee\\AppData\\Local\\Quenmar-Dalo",
        "C:\\Users\\O'Neil\\AppData\\Local\\Pellor Vant Ressik",
        "C:\\Users\\O\xE2\x80\x99Neil\\AppData\\Roaming\\com.fennic.moxtel",
    };
    EXPECT_EQ(powershell_cleanup_script(targets, 1234),
              "$targets = @('C:\\Users\\Ann Lee\\AppData\\Local\\Quenmar-Dalo', "
              "'C:\\Users\\O''Neil\\AppData\\Local\\Pellor Vant Ressik', "
              "'C:\\Users\\O\xE2\x80\x99\xE2\x80\x99Neil\\AppData\\Roaming\\com.fennic.moxtel'); $pidToWait = 1234" +
                  kPowerShellLoop);
    EXPECT_EQ(powershell_cleanup_script({"C:\\x"}, 7), "$targets = @('C:\\x'); $pidToWait = 7" + kPowerShellLoop);
}

// PowerShell accepts U+2018 to U+201B as single quotes besides the ASCII one, so each of them is
// doubled with itself. Two ASCII quotes thus become four, six with the enclosing pair. The last
// case ends in the first two bytes of such a character, which must pass through unchanged.
TEST(CleanupScriptPowerShell, DoublesEveryCharacterThatClosesASingleQuotedString) {
    struct Case {
        std::string text, quoted;
    };
    const Case cases[] = {
        {"plain path", "'plain path'"},
        {"O'Neil", "'O''Neil'"},
        {"''", "''''''"},
        {"\xE2\x80\x98left", "'\xE2\x80\x98\xE2\x80\x98left'"},
        {"right\xE2\x80\x99", "'right\xE2\x80\x99\xE2\x80\x99'"},
        {"low\xE2\x80\x9A", "'low\xE2\x80\x9A\xE2\x80\x9A'"},
        {"reversed\xE2\x80\x9B", "'reversed\xE2\x80\x9B\xE2\x80\x9B'"},
        {"'\xE2\x80\x99'", "'''\xE2\x80\x99\xE2\x80\x99'''"},
        // Typographic double quotes and the neighbouring dashes do not end a
        // single-quoted string and stay as they are.
        {"\xE2\x80\x9C\xE2\x80\x9D \xE2\x80\x94 \xE2\x80\x97", "'\xE2\x80\x9C\xE2\x80\x9D \xE2\x80\x94 \xE2\x80\x97'"},
        {"$env:TEMP `n \"x\"", "'$env:TEMP `n \"x\"'"},
        {"cut \xE2\x80", "'cut \xE2\x80'"},
    };
    for (const Case& c : cases) EXPECT_EQ(powershell_single_quoted(c.text), c.quoted) << c.text;
}

TEST(CleanupScriptPowerShell, RunsHiddenWithSevenArgumentsTheScriptLast) {
    const std::string script = powershell_cleanup_script({"C:\\a b"}, 99);
    // PowerShell takes everything after -Command as the script, so the other switches have to
    // stand before it.
    const std::vector<std::string> expected = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle",
                                               "Hidden",     "-Command",         script};
    EXPECT_EQ(powershell_cleanup_args(script), expected);
    const HelperCommand command = powershell_cleanup_command({"C:\\a b"}, 99);
    EXPECT_EQ(command.program, "powershell.exe");
    EXPECT_EQ(command.args, expected);
}

}  // namespace
}  // namespace fennic::commands
