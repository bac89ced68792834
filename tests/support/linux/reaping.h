#pragma once
// Collecting processes a test owns by id: one it forked itself, or one that
// became its child by adoption. Nothing here ends a process by name.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

namespace fennic::test {

// A child of this process, collected once. If the test leaves before it
// did, the guard kills the child (SIGKILL, by id) and collects it, so no
// test leaves a process or a zombie behind.
class ReapGuard {
public:
    ReapGuard() = default;
    explicit ReapGuard(pid_t pid) : pid_(pid) {}
    ~ReapGuard();
    ReapGuard(const ReapGuard&) = delete;
    ReapGuard& operator=(const ReapGuard&) = delete;

    // Takes charge of a child (for example what fork() returned in the parent).
    void own(pid_t pid) { pid_ = pid; }
    pid_t pid() const { return pid_; }

    // Waits for the child without a limit, after sending `sig` when it is not
    // zero, and returns the raw wait status (see WIFEXITED and friends); -1
    // when the guard owns no process.
    int finish(int sig = 0);
    // Waits at most `limit`; the raw wait status, or nothing while it runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// While it lives, processes orphaned below this one become its children
// instead of init's: what a program started and left behind when it ended.
// A process the program stopped and collected itself never is. Web engine
// helpers and node servers adopted this way are collected when it goes.
class AdoptOrphans {
public:
    AdoptOrphans();
    ~AdoptOrphans();
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;

    // True when the process was collected by its own parent: it is no child
    // of this one (so not one left behind and adopted).
    static bool collected_by_its_parent(pid_t pid);
};

// This process's children that were not among `before`: what a program
// left behind when it ended and this process adopted (see AdoptOrphans).
std::vector<pid_t> children_since(const std::vector<pid_t>& before);

// Collects each of the children gained since `before` as it ends by itself;
// gives those still running after `limit` (killed and collected then).
std::vector<pid_t> children_since_that_outlive(const std::vector<pid_t>& before, std::chrono::milliseconds limit);

}  // namespace fennic::test
