// Child processes against real children (the POSIX shell and sleep on
// POSIX, node.exe on Windows): what they are given, how they end and what is
// told about it. The promises of sys/process.h are written once; the cases
// that hold on one platform only sit in the marked blocks at the end.
#include "sys/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "sys/process_run.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include "support/win32/child_support.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "support/linux/processes.h"
#endif

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// A short script for each platform's stock interpreter: the POSIX shell
// (sh -c) and node.exe (node -e) on Windows. An empty script: the case does
// not hold on that platform.
struct Script {
    std::string posix;
    std::string windows;
};

const std::string& script_here(const Script& script) {
#if defined(_WIN32)
    return script.windows;
#else
    return script.posix;
#endif
}

SpawnOptions script_options(const Script& script) {
    SpawnOptions options;
#if defined(_WIN32)
    options.program = test::windows_node();
    options.args = {"-e", script.windows};
#else
    options.program = "/bin/sh";
    options.args = {"-c", script.posix};
#endif
    return options;
}

// Runs the script to its end and gives its status; a child still running
// after the limit is ended and the test fails.
ExitStatus run_script(const Script& script) {
    auto child = spawn(script_options(script));
    EXPECT_TRUE(child.ok()) << child.error();
    if (!child) return {};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto status = try_wait(*child);
        EXPECT_TRUE(status.ok()) << status.error();
        if (!status.ok()) break;
        if (status->has_value()) return **status;
        std::this_thread::sleep_for(20ms);
    }
    kill_and_wait(*child, true);
    ADD_FAILURE() << script_here(script) << ": did not end";
    return {};
}

TEST(Process, ExitStatusText) {
    struct Case {
        ExitStatus status;
        std::string text;
    };
    const Case cases[] = {
        {{ExitStatus::Kind::Code, 0}, "exit code: 0"},
        {{ExitStatus::Kind::Code, 1}, "exit code: 1"},
        {{ExitStatus::Kind::Code, 0x7fffffff}, "exit code: 2147483647"},
        {{ExitStatus::Kind::Code, 0xC0000005}, "exit code: 0xc0000005"},
        {{ExitStatus::Kind::Code, 0x80000000}, "exit code: 0x80000000"},
        {{ExitStatus::Kind::Signal, 9}, "signal: 9"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_exit_status(c.status), c.text);
}

TEST(Process, SetVariableReplacesANameWrittenInAnyCase) {
    struct Case {
        Environment before;
        std::string name;
        Environment after;
    };
    const Case cases[] = {
        {{{"Path", "a"}, {"HOME", "h"}}, "PATH", {{"HOME", "h"}, {"PATH", "b"}}},
        {{{"path", "a"}, {"PATH", "a2"}}, "Path", {{"Path", "b"}}},
        {{{"PATHEXT", "x"}}, "PATH", {{"PATHEXT", "x"}, {"PATH", "b"}}},
#if defined(_WIN32)
        // Windows only: names match by the system's own upper-casing, beyond
        // ASCII too.
        {{{"\xC3\xA4rger", "a"}}, "\xC3\x84RGER", {{"\xC3\x84RGER", "b"}}},
#endif
    };
    for (const Case& c : cases) {
        Environment env = c.before;
        set_variable(env, c.name, "b");
        EXPECT_EQ(env, c.after) << c.name;
    }
    // Every spelling of the name goes, and the replacements come last in the
    // order they were set.
    Environment env{{"PATH", "/bin"}, {"hostname", "box"}, {"HOSTNAME", "box"}, {"Port", "1"}};
    set_variable(env, "HOSTNAME", "127.0.0.1");
    set_variable(env, "PORT", "5000");
    EXPECT_EQ(env, (Environment{{"PATH", "/bin"}, {"HOSTNAME", "127.0.0.1"}, {"PORT", "5000"}}));
}

TEST(Process, ExitCodesAreReported) {
    struct Case {
        Script script;
        std::string status;
    };
    const Case cases[] = {
        {{"exit 0", "process.exit(0)"}, "exit code: 0"},
        {{"exit 7", "process.exit(7)"}, "exit code: 7"},
        {{"exit 255", "process.exitCode = 255"}, "exit code: 255"},
        // Windows only: an NTSTATUS-like code has its top bit set.
        {{"", "process.exit(-1073741819)"}, "exit code: 0xc0000005"},
        // POSIX only: a child ended by a signal.
        {{"kill -9 $$", ""}, "signal: 9"},
    };
    for (const Case& c : cases) {
        if (script_here(c.script).empty()) continue;
        EXPECT_EQ(describe_exit_status(run_script(c.script)), c.status) << script_here(c.script);
    }
}

// The run ends with the program: its standard error comes back whole however
// much it writes to either stream, standard input is the null device (so
// reading it ends at once), and the exit status comes with it.
TEST(Process, RunCapturingErrorsKeepsStandardErrorAndStatus) {
    struct Case {
        Script script;
        std::string standard_error;
        std::string status;
    };
    const Case cases[] = {
        {{"exit 0", ""}, "", "exit code: 0"},
        {{"echo out; printf 'bad\\n second' >&2; exit 5",
          "process.stdout.write('out'); process.stderr.write('bad\\n second'); process.exitCode = 5"},
         "bad\n second", "exit code: 5"},
        {{"cat >&2", "process.stderr.write(require('fs').readFileSync(0))"}, "", "exit code: 0"},
        {{"head -c 300000 /dev/zero; head -c 200000 /dev/zero | tr '\\000' e >&2; exit 1",
          "process.stdout.write('o'.repeat(300000)); process.stderr.write('e'.repeat(200000));"
          " process.exitCode = 1"},
         std::string(200000, 'e'), "exit code: 1"},
        // POSIX only: a child ended by a signal.
        {{"kill -9 $$", ""}, "", "signal: 9"},
    };
    for (const auto& c : cases) {
        if (script_here(c.script).empty()) continue;
        SCOPED_TRACE(script_here(c.script));
        const auto run = run_capturing_errors(script_options(c.script));
        ASSERT_TRUE(run.ok()) << run.error();
        EXPECT_EQ(run->standard_error, c.standard_error);
        EXPECT_EQ(describe_exit_status(run->status), c.status);
    }
}

#if defined(_WIN32)
// Windows only: node.exe children, job objects and the system's error codes.

constexpr auto kLimit = 60s;

std::string text_of(const fs::path& path) { return win32::to_utf8(path.native()); }

// Runs node with the script to its end and gives its status.
ExitStatus run_node(SpawnOptions options) {
    auto child = spawn(options);
    EXPECT_TRUE(child.ok()) << child.error();
    if (!child) return {};
    test::ChildGuard guard{*child};
    auto status = test::wait_for_exit(*child, kLimit);
    EXPECT_TRUE(status.has_value()) << "node did not end";
    return status.value_or(ExitStatus{});
}

TEST(Process, NodeSeesItsEnvironmentAndWorkingFolderOnly) {
    TempDir tmp;
    const fs::path folder = tmp.path() / fs::path(L"w\u00f6rk dir");
    fs::create_directory(folder);
    test::ScopedEnv outside("FENNIC_NOT_PASSED", "1");

    Environment env{{"ONLY", "this"}, {"Path", "C:\\old"}, {"UNICODE_VALUE", "caf\xC3\xA9 \xE2\x82\xAC"}};
    for (const auto& [name, value] : current_environment()) {
        if (_stricmp(name.c_str(), "SYSTEMROOT") == 0) env.emplace_back(name, value);
    }
    set_variable(env, "PATH", "C:\\new");

    SpawnOptions options;
    options.program = test::windows_node();
    options.args = {"-e",
                    "require('fs').writeFileSync('seen.json', JSON.stringify({cwd: process.cwd(),"
                    " only: process.env.ONLY, unicode: process.env.UNICODE_VALUE, path: process.env.PATH,"
                    " names: Object.keys(process.env)}))"};
    options.working_dir = folder;
    options.environment = env;
    EXPECT_EQ(describe_exit_status(run_node(options)), "exit code: 0");

    const auto seen = nlohmann::json::parse(test::read_text(folder / "seen.json"), nullptr, false);
    ASSERT_TRUE(seen.is_object()) << test::read_text(folder / "seen.json");
    EXPECT_EQ(seen["cwd"], text_of(folder));
    EXPECT_EQ(seen["only"], "this");
    EXPECT_EQ(seen["unicode"], "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(seen["path"], "C:\\new");
    std::vector<std::string> names = seen["names"];
    // Nothing of this process's own environment came along, and the
    // replaced Path is one variable, not two.
    EXPECT_EQ(std::count(names.begin(), names.end(), "FENNIC_NOT_PASSED"), 0);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return _stricmp(n.c_str(), "PATH") == 0; }), 1);
}

TEST(Process, CurrentEnvironmentHoldsWhatThisProcessSets) {
    test::ScopedEnv set("FENNIC_SEEN_HERE", "caf\xC3\xA9");
    const Environment env = current_environment();
    const auto found = std::find_if(env.begin(), env.end(), [](const auto& e) { return e.first == "FENNIC_SEEN_HERE"; });
    ASSERT_NE(found, env.end());
    // _putenv_s takes the ANSI code page: compare with what the system holds.
    wchar_t value[64];
    const DWORD length = ::GetEnvironmentVariableW(L"FENNIC_SEEN_HERE", value, 64);
    EXPECT_EQ(found->second, win32::to_utf8(std::wstring_view(value, length)));
    EXPECT_EQ(current_process_id(), static_cast<ProcessId>(::GetCurrentProcessId()));
}

TEST(Process, ArgumentsArriveAsTheyWereGiven) {
    TempDir tmp;
    const std::vector<std::string> awkward = {
        "plain", "with blank", "tab\there", "", "quote\"inside", "\"quoted\"", "trailing\\",
        "blank and trailing\\", "two trailing\\\\", "\\\\server\\share\\", "back\\\"quote", "a\\\\b c",
        "caf\xC3\xA9 \xE2\x82\xAC", " ", "\\",
    };
    SpawnOptions options;
    options.program = test::windows_node();
    options.args = {"-e",
                    "require('fs').writeFileSync(process.env.OUT, JSON.stringify(process.argv.slice(1)))"};
    options.args.insert(options.args.end(), awkward.begin(), awkward.end());
    Environment env = current_environment();
    set_variable(env, "OUT", text_of(tmp / "argv.json"));
    options.environment = env;
    EXPECT_EQ(describe_exit_status(run_node(options)), "exit code: 0");

    const auto seen = nlohmann::json::parse(test::read_text(tmp / "argv.json"), nullptr, false);
    ASSERT_TRUE(seen.is_array()) << test::read_text(tmp / "argv.json");
    EXPECT_EQ(seen.get<std::vector<std::string>>(), awkward);
}

// A child that started a child of its own is ended with exit code 1; with
// the whole group its child goes too, without it that child stays. (The
// child here is a test program, since node ends its own children when it
// ends.)
TEST(Process, KillAndWaitEndsTheChildAndOnRequestItsGroup) {
    for (const bool whole_group : {true, false}) {
        SCOPED_TRACE(whole_group ? "whole group" : "child only");
        TempDir tmp;
        SpawnOptions options;
        options.program = test::host_path(FENNIC_SPAWN_NODE_HELPER);
        options.args = {text_of(test::windows_node()), text_of(tmp / "grandchild"), "plain"};
        options.own_process_group = true;
        options.kill_with_parent = true;
        auto child = spawn(options);
        ASSERT_TRUE(child.ok()) << child.error();
        test::ChildGuard guard{*child};
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(tmp / "grandchild"); }, kLimit));
        const std::string id = test::read_text(tmp / "grandchild");
        ASSERT_FALSE(id.empty());
        test::OpenedProcess grandchild(static_cast<DWORD>(std::stoul(id)));
        ASSERT_TRUE(grandchild.valid());

        auto running = try_wait(*child);
        ASSERT_TRUE(running.ok()) << running.error();
        EXPECT_FALSE(running->has_value());

        Child copy = *child;
        kill_and_wait(*child, whole_group);
        EXPECT_EQ(child->id, -1);
        EXPECT_FALSE(child->native);
        // The copy still holds the ended process and can tell how it ended.
        auto ended = try_wait(copy);
        ASSERT_TRUE(ended.ok()) << ended.error();
        ASSERT_TRUE(ended->has_value());
        EXPECT_EQ(describe_exit_status(**ended), "exit code: 1");

        if (whole_group) {
            EXPECT_TRUE(grandchild.ended_within(kLimit));
            EXPECT_EQ(grandchild.exit_code(), 1u);
        } else {
            EXPECT_FALSE(grandchild.ended_within(0ms));
        }
        kill_and_wait(*child, whole_group);  // a second call finds nothing to do
    }
}

TEST(Process, FailuresToStartAreReportedWithTheSystemsCode) {
    TempDir tmp;
    test::write_file(tmp / "not-a-program.exe", "plain text\n");
    struct Case {
        fs::path program;
        fs::path folder;
        unsigned long code;
    };
    const Case cases[] = {
        {tmp / "missing.exe", tmp.path(), ERROR_FILE_NOT_FOUND},
        {"fennic-no-such-program", tmp.path(), ERROR_FILE_NOT_FOUND},
        {test::windows_node(), tmp / "no-such-folder", ERROR_DIRECTORY},
        {tmp / "not-a-program.exe", tmp.path(), ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text_of(c.program));
        SpawnOptions options;
        options.program = c.program;
        options.working_dir = c.folder;
        auto child = spawn(options);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error(), win32::system_error_text(c.code));
        EXPECT_NE(child.error().find(" (os error " + std::to_string(c.code) + ")"), std::string::npos)
            << child.error();
        const auto run = run_capturing_errors(options);
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error(), win32::system_error_text(c.code));
    }
}

TEST(Process, ChildProcessIdsListsThisProcesssRunningChildren) {
    SpawnOptions options;
    options.program = test::windows_node();
    options.args = {"-e", "setInterval(() => {}, 1000)"};
    auto child = spawn(options);
    ASSERT_TRUE(child.ok()) << child.error();
    test::ChildGuard guard{*child};
    const auto listed = [](ProcessId id) {
        const auto ids = child_process_ids();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    const ProcessId id = child->id;
    EXPECT_TRUE(listed(id));
    EXPECT_FALSE(listed(current_process_id()));
    kill_and_wait(*child, false);
    EXPECT_FALSE(listed(id));
}

// A child tied to its parent's life dies when the parent is ended from
// outside, which runs none of the parent's own code; an untied one stays.
TEST(Process, ATiedChildDiesWithItsParent) {
    for (const bool tied : {true, false}) {
        SCOPED_TRACE(tied ? "tied" : "free");
        TempDir tmp;
        SpawnOptions options;
        options.program = test::host_path(FENNIC_SPAWN_NODE_HELPER);
        options.args = {text_of(test::windows_node()), text_of(tmp / "node-id"), tied ? "tied" : "free"};
        auto helper = spawn(options);
        ASSERT_TRUE(helper.ok()) << helper.error();
        test::ChildGuard guard{*helper};
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(tmp / "node-id"); }, kLimit))
            << "helper status: " << [&] { auto s = try_wait(*helper); return s.ok() && s->has_value() ? describe_exit_status(**s) : "running"; }();
        test::OpenedProcess node(static_cast<DWORD>(std::stoul(test::read_text(tmp / "node-id"))));
        ASSERT_TRUE(node.valid());
        EXPECT_FALSE(node.ended_within(0ms));

        // TerminateProcess: the helper runs nothing more of its own.
        kill_and_wait(*helper, false);
        if (tied) {
            EXPECT_TRUE(node.ended_within(kLimit));
        } else {
            EXPECT_FALSE(node.ended_within(0ms));
        }
    }
}

#else
// POSIX only: descriptors, process groups and signals, errno's texts.

using test::read_file;

TEST(Process, ChildSeesOnlyItsEnvironmentFolderAndStandardStreams) {
    TempDir tmp;
    // A descriptor left inheritable on purpose: it must still not reach the child.
    int leaky[2];
    ASSERT_EQ(pipe(leaky), 0);

    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "pwd > out; echo \"$ONLY\" >> out; ls /proc/self/fd >> fds"};
    options.working_dir = tmp.path();
    options.environment = Environment{{"ONLY", "this"}};
    auto child = spawn(options);
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(test::wait_until([&] { auto s = try_wait(*child); return s.ok() && s->has_value(); },
                                 std::chrono::seconds(10)));
    close(leaky[0]);
    close(leaky[1]);

    EXPECT_EQ(read_file(tmp / "out"), tmp.path().string() + "\nthis\n");
    // 0, 1, 2 and the descriptor ls opens to read the folder.
    EXPECT_EQ(read_file(tmp / "fds"), "0\n1\n2\n3\n");
}

TEST(Process, FailuresBeforeTheProgramRunsAreReported) {
    TempDir tmp;
    test::write_file(tmp / "not-executable", "#!/bin/sh\n");
    struct Case {
        std::filesystem::path program;
        std::filesystem::path dir;
        std::string error;
    };
    const Case cases[] = {
        {tmp / "missing", tmp.path(), "No such file or directory (os error 2)"},
        {tmp / "not-executable", tmp.path(), "Permission denied (os error 13)"},
        {"/bin/true", tmp / "no-such-dir", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SpawnOptions options;
        options.program = c.program;
        options.working_dir = c.dir;
        auto child = spawn(options);
        ASSERT_FALSE(child.ok()) << c.program;
        EXPECT_EQ(child.error(), c.error) << c.program;
    }
}

TEST(Process, KillAndWaitEndsTheGroupAndASecondCallFindsNothingToDo) {
    SpawnOptions sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.args = {"60"};
    sleeper.own_process_group = true;
    auto b = spawn(sleeper);
    ASSERT_TRUE(b.ok());
    const auto pid = static_cast<pid_t>(b->id);
    auto running = try_wait(*b);
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running->has_value());
    kill_and_wait(*b, true);
    EXPECT_FALSE(test::process_alive(pid));
    kill_and_wait(*b, true);  // a second call finds nothing to do
}

// Children are listed while they run or wait to be collected, and no longer
// once collected; a grandchild is no child.
TEST(Process, ChildProcessIdsListsThisProcesssChildrenOnly) {
    const auto listed = [](ProcessId pid) {
        const auto ids = child_process_ids();
        return std::find(ids.begin(), ids.end(), pid) != ids.end();
    };
    TempDir tmp;
    SpawnOptions sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.args = {"300"};
    auto running = spawn(sleeper);
    ASSERT_TRUE(running) << running.error();
    SpawnOptions quick;
    quick.program = "/bin/true";
    auto ended = spawn(quick);
    ASSERT_TRUE(ended) << ended.error();
    // A shell that starts a sleeper of its own, writes its id and waits.
    SpawnOptions parent;
    parent.program = "/bin/sh";
    parent.args = {"-c", "sleep 300 & echo $! > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; wait",
                   (tmp / "grandchild").string()};
    auto shell = spawn(parent);
    ASSERT_TRUE(shell) << shell.error();
    ASSERT_TRUE(test::wait_until([&] { return !read_file(tmp / "grandchild").empty(); }, std::chrono::seconds(10)));
    const pid_t grandchild = std::stoi(read_file(tmp / "grandchild"));
    ASSERT_TRUE(test::wait_until([&] { return !test::process_alive(static_cast<pid_t>(ended->id)); }, std::chrono::seconds(10)));

    EXPECT_TRUE(listed(running->id));
    EXPECT_TRUE(listed(ended->id)) << "ended but not yet collected";
    EXPECT_TRUE(listed(shell->id));
    EXPECT_FALSE(listed(grandchild));

    kill_and_wait(*ended, false);
    EXPECT_FALSE(listed(ended->id));
    EXPECT_TRUE(listed(running->id));
    ::kill(grandchild, SIGKILL);
    kill_and_wait(*shell, false);
    kill_and_wait(*running, false);
    EXPECT_FALSE(listed(running->id));
    EXPECT_FALSE(listed(shell->id));
}

TEST(Process, RunCapturingErrorsReportsAProgramThatCannotStart) {
    TempDir tmp;
    SpawnOptions options;
    options.program = tmp / "missing";
    const auto run = run_capturing_errors(options);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

#endif

}  // namespace
}  // namespace fennic::sys
