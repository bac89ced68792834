/*
 * Finds, waits for and collects children of this process by id through waitpid. ReapGuard stores
 * the wait status of its child because the kernel hands it out only once; finish and the
 * destructor look there before they wait. AdoptOrphans makes this process a subreaper, and the
 * children_since functions then pick out the adopted processes by comparing with an earlier list
 * of children.
 */
#include "support/linux/reaping.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "support/linux/processes.h"
#include "sys/linux/proc_files.h"

namespace fennic::test {

ReapGuard::~ReapGuard() {
    if (pid_ > 0 && !status_) finish(SIGKILL);
}

int ReapGuard::finish(int sig) {
    if (status_) return *status_;
    if (pid_ <= 0) return -1;  // nothing owned: never wait for "any child"
    if (sig != 0) ::kill(pid_, sig);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    return status;
}

std::optional<int> ReapGuard::wait_for_exit(std::chrono::milliseconds limit) {
    wait_until(
        [&] {
            int status = 0;
            // With no child owned, polling stops at once and the caller gets nothing, as for a
            // child still running.
            if (pid_ <= 0) return true;
            if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
            return status_.has_value();
        },
        limit);
    return status_;
}

AdoptOrphans::AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

AdoptOrphans::~AdoptOrphans() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    for (pid_t pid : child_pids(::getpid())) {
        const auto program = sys::proc::executable(pid);
        const std::string exe = program ? program->string() : std::string();
        if (exe.find("webkit2gtk") == std::string::npos && exe != node_binary().string()) continue;
        // waitpid gives 0 only while the child runs; its id or an error ends the wait.
        wait_until([pid] { return ::waitpid(pid, nullptr, WNOHANG) != 0; }, std::chrono::seconds(10));
    }
}

bool AdoptOrphans::collected_by_its_parent(pid_t pid) {
    // A running child gives 0, and an ended one is collected by this very call, so asking again
    // would then return true.
    errno = 0;
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

std::vector<pid_t> children_since(const std::vector<pid_t>& before) {
    std::vector<pid_t> gained;
    for (pid_t pid : child_pids(::getpid())) {
        if (std::find(before.begin(), before.end(), pid) == before.end()) gained.push_back(pid);
    }
    return gained;
}

std::vector<pid_t> children_since_that_outlive(const std::vector<pid_t>& before, std::chrono::milliseconds limit) {
    std::vector<std::unique_ptr<ReapGuard>> adopted;
    for (pid_t pid : children_since(before)) adopted.push_back(std::make_unique<ReapGuard>(pid));
    std::vector<pid_t> outliving;
    // The limit applies to each child in turn: three that keep running with a limit of 2 s take
    // about 6 s. The ids returned are already collected, since the guards go on return.
    for (auto& process : adopted) {
        if (!process->wait_for_exit(limit).has_value()) outliving.push_back(process->pid());
    }
    return outliving;
}

}  // namespace fennic::test
