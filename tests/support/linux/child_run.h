#pragma once
// Some tests need a process of their own: GIO reads the XDG folders and the
// handler registrations once per process, and GTK binds a process to one
// display. Such a test runs its body in a fresh copy of the test binary that
// runs only that one test, with an environment of the test's choosing.
//
//   TEST(Suite, Case) {
//       if (fennic::test::in_child_run()) { ...body with assertions...; return; }
//       auto outcome = fennic::test::run_current_test_in_child({{"NAME", "value"}});
//       ASSERT_TRUE(outcome.passed()) << outcome.output;
//   }
#include <string>
#include <utility>
#include <vector>

namespace fennic::test {

// True inside the copy started by run_current_test_in_child.
bool in_child_run();

struct ChildOutcome {
    int exit_code = -1;   // the copy's exit code; -1 when a signal ended it
    std::string output;   // its standard output and error, for failure messages
    // Exit code 0 and GoogleTest's report that exactly one test ran and
    // passed (a filter that matched nothing also exits with 0).
    bool passed() const;
};

// Runs the current test in a new process of the test binary with this
// process's environment plus `overrides`, and waits for it. The copy is
// killed by an alarm after `watchdog_seconds`, so a hung dialog or launch
// fails the test instead of hanging the suite.
ChildOutcome run_current_test_in_child(
    const std::vector<std::pair<std::string, std::string>>& overrides,
    unsigned watchdog_seconds = 120);

}  // namespace fennic::test
