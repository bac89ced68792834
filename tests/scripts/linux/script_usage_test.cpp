// What the scripts in scripts/ say and refuse before they do any work: each
// prints its usage for --help and nothing of its code; the release checks the
// version with the configure step's own rule and stops with a message that
// says what to change when an app cannot be released.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "support/linux/command_output.h"
#include "support/temp_dir.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = FENNIC_SOURCE_DIR;
const fs::path kScripts = kSource / "scripts";

using Output = test::CommandOutput;
Output run(const std::string& command) { return test::command_output(command + " 2>&1"); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The programs of scripts/: the files that start with "#!" (the others are
// sourced by them), with the interpreter that runs each.
std::vector<std::string> runnable_scripts() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kScripts)) {
        if (!entry.is_regular_file()) continue;
        if (test::read_file(entry.path()).starts_with("#!")) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a script that are code: neither blank nor comments.
std::set<std::string> code_lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 1, "#") == 0 || line.compare(start, 2, "//") == 0) {
            continue;
        }
        lines.insert(line);
    }
    return lines;
}

class ScriptUsage : public testing::TestWithParam<std::string> {};

// --help prints the usage, from the script's own leading comment, and ends
// with 0 before the script does anything: none of its code is printed.
TEST_P(ScriptUsage, HelpPrintsTheUsageOnly) {
    const auto script = kScripts / GetParam();
    const std::string interpreter = script.extension() == ".mjs" ? "node" : "bash";
    test::TempDir dir;
    // A limit in case a script ignores --help and starts its work.
    const auto out = run("cd " + quoted(dir.path()) + " && timeout 120 " + interpreter + " " + quoted(script) +
                         " --help </dev/null");
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("Usage:"), std::string::npos) << out.text;
    std::vector<std::string> code;
    const auto lines = code_lines(test::read_file(script));
    std::istringstream printed(out.text);
    for (std::string line; std::getline(printed, line);) {
        if (lines.contains(line)) code.push_back(line);
    }
    EXPECT_TRUE(code.empty()) << "--help printed code of the script: " << testing::PrintToString(code);
    // Nothing written where it ran.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The options a shell script's argument loop takes: its case labels that
// are long options ("--out)", "-h | --help)"), --help aside.
std::set<std::string> accepted_options(const std::string& text) {
    static const std::regex label(R"(^\s*(?:-[A-Za-z] \| )?(--[a-z][a-z0-9-]*)(?: \| -[A-Za-z])?\))");
    std::set<std::string> options;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, label) && match[1] != "--help") options.insert(match[1]);
    }
    return options;
}

// The usage line: from "Usage:" on, with the lines that continue it (indented
// further than an option's description, which follows it at two spaces).
std::string usage_line(const std::string& help) {
    const auto start = help.find("Usage:");
    if (start == std::string::npos) return {};
    std::istringstream in(help.substr(start));
    std::string line;
    std::getline(in, line);
    std::string synopsis = line;
    while (std::getline(in, line) && line.starts_with("    ")) synopsis += "\n" + line;
    return synopsis;
}

// Someone who reads the usage line sees every option the script takes, so
// that an option added to the loop is not known to its code alone.
class ShellScriptUsage : public testing::TestWithParam<std::string> {};

TEST_P(ShellScriptUsage, UsageLineNamesEveryOption) {
    const auto script = kScripts / GetParam();
    const auto out = run("bash " + quoted(script) + " --help </dev/null");
    ASSERT_EQ(out.status, 0) << out.text;
    const auto synopsis = usage_line(out.text);
    std::vector<std::string> missing;
    for (const auto& option : accepted_options(test::read_file(script))) {
        if (synopsis.find("[" + option) == std::string::npos && synopsis.find(" " + option) == std::string::npos) {
            missing.push_back(option);
        }
    }
    EXPECT_TRUE(missing.empty()) << "not in the usage line: " << testing::PrintToString(missing) << "\n" << synopsis;
}

std::string script_test_name(const testing::TestParamInfo<std::string>& row) {
    std::string name;
    for (const char c : row.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptUsage, testing::ValuesIn(runnable_scripts()), script_test_name);

// The shell scripts, whose argument loops are case statements.
std::vector<std::string> shell_scripts() {
    auto names = runnable_scripts();
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".sh"); });
    return names;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ShellScriptUsage, testing::ValuesIn(shell_scripts()), script_test_name);

// The configure step's rule for the app's version, which the release runs
// too: every semantic version, and nothing else.
struct VersionCase {
    const char* version;
    bool accepted;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.version; }
class VersionRule : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionRule, AcceptsSemanticVersionsOnly) {
    const auto out = run("cmake -DVERSION='" + std::string(GetParam().version) + "' -P " +
                         quoted(kSource / "cmake" / "check-version.cmake"));
    EXPECT_EQ(out.status == 0, GetParam().accepted) << out.text;
    if (!GetParam().accepted) {
        EXPECT_NE(out.text.find("is not a semantic version"), std::string::npos) << out.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionRule,
                         testing::Values(VersionCase{"0.3.1", true}, VersionCase{"2.1.0-beta.1", true},
                                         VersionCase{"1.0.0-rc-1.2+build.5", true}, VersionCase{"1.0.0-0a", true},
                                         VersionCase{"1.0", false}, VersionCase{"1.0.0.0", false},
                                         VersionCase{"01.0.0", false}, VersionCase{"1.0.0-01", false},
                                         VersionCase{"1.0.0-", false}, VersionCase{"1.0.0-beta..1", false},
                                         VersionCase{"v1.0.0", false}, VersionCase{"1.0.0+", false}),
                         [](const testing::TestParamInfo<VersionCase>& row) {
                             std::string name = row.param.accepted ? "Accepts_" : "Refuses_";
                             for (const char* c = row.param.version; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name + "_" + std::to_string(row.index);
                         });

// A web app folder the release refuses, and what it says. Each is refused
// before anything is built: the whole run takes no compiler.
struct RefusedApp {
    const char* name;
    const char* version;                  // in fennic.json
    std::vector<std::string> lockfiles;   // written beside package.json
    std::vector<std::string> arguments;   // after --app DIR --platforms linux
    const char* message;
};
void PrintTo(const RefusedApp& c, std::ostream* os) { *os << c.name; }
class ReleaseRefuses : public testing::TestWithParam<RefusedApp> {};

TEST_P(ReleaseRefuses, SaysWhatToChange) {
    const auto& c = GetParam();
    test::TempDir dir;
    const auto app = dir / "app";
    fs::create_directories(app);
    auto identity = test::read_file(kSource / "tests/fixtures/apps/notes/fennic.json");
    const std::string member = "\"version\": \"2.1.0-beta.1\"";
    ASSERT_NE(identity.find(member), std::string::npos);
    identity.replace(identity.find(member), member.size(), std::string("\"version\": \"") + c.version + "\"");
    test::write_file(app / "fennic.json", identity);
    fs::copy_file(kSource / "tests/fixtures/apps/notes/icon.svg", app / "icon.svg");
    test::write_file(app / "next.config.mjs", "export default { output: 'standalone' };\n");
    test::write_file(app / "package.json", "{\"name\": \"refused\", \"private\": true}\n");
    for (const auto& lockfile : c.lockfiles) test::write_file(app / lockfile, "{}\n");

    std::string command = "bash " + quoted(kScripts / "release.sh") + " --app " + quoted(app) + " --platforms linux";
    for (const auto& argument : c.arguments) command += " " + argument;
    const auto out = run(command + " </dev/null");
    EXPECT_NE(out.status, 0) << out.text;
    EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("building the Linux program"), std::string::npos) << out.text;
    // The app's own files are as they were.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(app)) files.insert(entry.path().filename().string());
    files.erase(".fennic");
    std::set<std::string> expected = {"fennic.json", "icon.svg", "next.config.mjs", "package.json"};
    expected.insert(c.lockfiles.begin(), c.lockfiles.end());
    EXPECT_EQ(files, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Apps, ReleaseRefuses,
    testing::Values(
        RefusedApp{"NotASemanticVersion", "2.1", {"package-lock.json"}, {},
                   "fennic.json: version \"2.1\" is not a semantic version"},
        RefusedApp{"NoLockfile", "2.1.0-beta.1", {}, {}, "has no lockfile, which fixes the versions"},
        RefusedApp{"TwoLockfiles", "2.1.0-beta.1", {"package-lock.json", "yarn.lock"}, {},
                   "more than one lockfile (package-lock.json yarn.lock)"},
        RefusedApp{"JobsNotANumber", "2.1.0-beta.1", {"package-lock.json"}, {"--jobs", "two"},
                   "--jobs takes a positive whole number, not two"}),
    [](const testing::TestParamInfo<RefusedApp>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace fennic
