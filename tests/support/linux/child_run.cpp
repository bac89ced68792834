/*
 * Starts the test binary again with a filter for the current test and a marker in its environment,
 * which in_child_run reads to tell the copy from the caller. Arguments and environment are built
 * completely before the fork, the copy's output goes to a scratch file, and the parent reads that
 * file once the copy has ended.
 */
#include "support/linux/child_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sys/linux/proc_files.h"

extern char** environ;

namespace fennic::test {
namespace {

constexpr const char* kChildMarker = "FENNIC_TEST_CHILD";

}  // namespace

bool in_child_run() {
    const char* value = std::getenv(kChildMarker);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool ChildOutcome::passed() const {
    // The exit code alone is not enough, so the summary line must name one test as well; this text
    // is why the copy runs with colour off.
    return exit_code == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos;
}

ChildOutcome run_current_test_in_child(
    const std::vector<std::pair<std::string, std::string>>& overrides, unsigned watchdog_seconds) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string self = sys::proc::executable()->string();

    std::vector<std::string> env_storage;
    for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
        const std::string entry(*p);
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited entries that will be set below are dropped, so a name does not appear twice.
        // With an override of LANG to C, "LANG=de_DE" is left out here and "LANG=C" appended
        // later.
        bool replaced = name == kChildMarker;
        for (const auto& [key, value] : overrides) replaced = replaced || key == name;
        if (!replaced) env_storage.push_back(entry);
    }
    for (const auto& [key, value] : overrides) env_storage.push_back(key + "=" + value);
    env_storage.push_back(std::string(kChildMarker) + "=1");

    std::vector<std::string> arg_storage{self, filter, "--gtest_color=no"};
    std::vector<char*> argv;
    // The pointers refer into the string vectors, which must not grow from here on.
    for (auto& arg : arg_storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    TempDir scratch;
    const auto log_path = scratch / "child-output.txt";
    const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_fd < 0) return {-1, "cannot create the child's output file"};

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(log_fd, STDOUT_FILENO);
        ::dup2(log_fd, STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        ::alarm(watchdog_seconds);  // survives exec
        ::execve(self.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log_fd);
    if (pid < 0) return {-1, std::string("fork failed: ") + std::strerror(errno)};

    int status = 0;
    // A signal handled by the parent can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    // 127 here can mean that the exec itself failed. A copy ended by the watchdog gets -1, and the
    // signal's number is added to its output.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = read_file(log_path);
    if (WIFSIGNALED(status)) {
        outcome.output += "\n[child ended by signal " + std::to_string(WTERMSIG(status)) + "]";
    }
    return outcome;
}

}  // namespace fennic::test
