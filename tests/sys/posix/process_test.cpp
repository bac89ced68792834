/*
 * Starts real system programs and checks what their parent learns of them: start errors, exit
 * status, surroundings, the list of children and captured standard error. Most tests fill a
 * SpawnOptions, pass it to spawn and then either poll try_wait or end the child with
 * kill_and_wait, while run_capturing_errors covers start, reading and waiting in one call. The
 * programs run alongside the test, so it polls with a limit of ten seconds for what they do
 * instead of assuming it has happened.
 */
#include "sys/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/linux/processes.h"
#include "support/temp_dir.h"
#include "sys/process_run.h"

namespace fennic::sys {
namespace {

using test::read_file;
using test::TempDir;

TEST(Process, ExitStatusText) {
    struct Case {
        ExitStatus status;
        std::string text;
    };
    // Codes with the top bit set are written in hexadecimal, the rest in decimal: 0x7fffffff is
    // the last to read as a plain number, 0x80000000 the first in hex.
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

TEST(Process, SetVariableReplacesRegardlessOfCase) {
    // Both spellings of the host name match, so one call must fold the two entries into one. The
    // name is kept as the caller spells it: "Port" becomes "PORT".
    Environment env{{"PATH", "/bin"}, {"hostname", "box"}, {"HOSTNAME", "box"}, {"Port", "1"}};
    set_variable(env, "HOSTNAME", "127.0.0.1");
    set_variable(env, "PORT", "5000");
    EXPECT_EQ(env, (Environment{{"PATH", "/bin"}, {"HOSTNAME", "127.0.0.1"}, {"PORT", "5000"}}));
}

TEST(Process, ChildSeesOnlyItsEnvironmentFolderAndStandardStreams) {
    TempDir tmp;
    // A descriptor left inheritable on purpose: it must still not reach the child.
    int leaky[2];
    ASSERT_EQ(pipe(leaky), 0);

    SpawnOptions options;
    options.program = "/bin/sh";
    // The output files have relative names, so finding them in the temporary folder also proves
    // the working folder. The redirection to fds takes the place of descriptor 1 in ls and adds no
    // number to the list.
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
    // /bin/true can be run, so in the last case the error comes from the missing working folder,
    // though its text is the same as for a missing program.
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
        // The failure must come from spawn itself, not later as the exit status of a child that
        // never became the program.
        ASSERT_FALSE(child.ok()) << c.program;
        EXPECT_EQ(child.error(), c.error) << c.program;
    }
}

TEST(Process, ExitCodesAndSignalsAreReported) {
    SpawnOptions exits;
    exits.program = "/bin/sh";
    exits.args = {"-c", "exit 7"};
    auto a = spawn(exits);
    ASSERT_TRUE(a.ok());
    // Declared outside the lambda so that the result which ended the wait can still be read
    // afterwards.
    Result<std::optional<ExitStatus>> status = std::optional<ExitStatus>{};
    ASSERT_TRUE(test::wait_until([&] { status = try_wait(*a); return status.ok() && status->has_value(); },
                                 std::chrono::seconds(10)));
    EXPECT_EQ(describe_exit_status(**status), "exit code: 7");

    SpawnOptions sleeper;
    sleeper.program = "/bin/sleep";
    sleeper.args = {"60"};
    // Goes with the true passed to kill_and_wait below; children started without a group of their
    // own get false.
    sleeper.own_process_group = true;
    auto b = spawn(sleeper);
    ASSERT_TRUE(b.ok());
    const auto pid = static_cast<pid_t>(b->id);
    // A child still running is a success without a value, which keeps it apart from a failed
    // query.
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
    // Asks for a fresh list on each call, since the answer changes as children are collected.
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
    // The path after the script arrives as $0. The id is written to a side file and then renamed,
    // so the polling test never reads half a number; the final wait keeps the shell alive as the
    // sleeper's parent.
    parent.args = {"-c", "sleep 300 & echo $! > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; wait",
                   (tmp / "grandchild").string()};
    auto shell = spawn(parent);
    ASSERT_TRUE(shell) << shell.error();
    ASSERT_TRUE(test::wait_until([&] { return !read_file(tmp / "grandchild").empty(); }, std::chrono::seconds(10)));
    const pid_t grandchild = std::stoi(read_file(tmp / "grandchild"));
    // Watches the process from outside, because try_wait could collect the child and so take it
    // off the list before the check.
    ASSERT_TRUE(test::wait_until([&] { return !test::process_alive(static_cast<pid_t>(ended->id)); }, std::chrono::seconds(10)));

    EXPECT_TRUE(listed(running->id));
    EXPECT_TRUE(listed(ended->id)) << "ended but not yet collected";
    EXPECT_TRUE(listed(shell->id));
    EXPECT_FALSE(listed(grandchild));

    // The child has already ended, so this call is only needed to collect it.
    kill_and_wait(*ended, false);
    EXPECT_FALSE(listed(ended->id));
    EXPECT_TRUE(listed(running->id));
    ::kill(grandchild, SIGKILL);
    // The sleeper had to be killed by its own id, as a signal to the shell alone would leave it
    // running. Its death may also let the shell finish by itself before this call.
    kill_and_wait(*shell, false);
    kill_and_wait(*running, false);
    EXPECT_FALSE(listed(running->id));
    EXPECT_FALSE(listed(shell->id));
}

// The run ends with the program: its standard error comes back whole however
// much it writes to either stream, standard input is the null device (so cat
// ends at once), and the exit status comes with it.
TEST(Process, RunCapturingErrorsKeepsStandardErrorAndStatus) {
    struct Case {
        std::string script;
        std::string standard_error;
        std::string status;
    };
    // The large case writes more to both streams than a Linux pipe holds by default (64 KiB), so a
    // run that left either one undrained would hang. The text "bad\n second" has no final newline
    // and must come back without one.
    const Case cases[] = {
        {"exit 0", "", "exit code: 0"},
        {"echo out; printf 'bad\\n second' >&2; exit 5", "bad\n second", "exit code: 5"},
        {"cat >&2", "", "exit code: 0"},
        {"head -c 300000 /dev/zero; head -c 200000 /dev/zero | tr '\\000' e >&2; exit 1", std::string(200000, 'e'),
         "exit code: 1"},
        {"kill -9 $$", "", "signal: 9"},
    };
    for (const auto& c : cases) {
        SpawnOptions options;
        options.program = "/bin/sh";
        options.args = {"-c", c.script};
        const auto run = run_capturing_errors(options);
        // A program that fails is still a successful run: exit code 5 or a signal shows up in the
        // status, not as an error.
        ASSERT_TRUE(run.ok()) << c.script << ": " << run.error();
        EXPECT_EQ(run->standard_error, c.standard_error) << c.script;
        EXPECT_EQ(describe_exit_status(run->status), c.status) << c.script;
    }
}

TEST(Process, RunCapturingErrorsReportsAProgramThatCannotStart) {
    TempDir tmp;
    SpawnOptions options;
    options.program = tmp / "missing";
    const auto run = run_capturing_errors(options);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace fennic::sys
