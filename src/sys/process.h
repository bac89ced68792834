#pragma once
// Child processes: start one with an explicit environment and working folder,
// ask whether it has ended, end it. Standard streams of children go to the
// null device; no other descriptor of this process reaches them.
// Implementations: both platforms: sys/exit_status.cpp; Linux: sys/linux/process.cpp; Windows:
// sys/win32/process.cpp (its starting in process_start.cpp), sys/win32/environment.cpp.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "sys/process_id.h"

namespace fennic::sys {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct SpawnOptions {
    // A path; a bare name is searched in PATH (on Windows with ".exe" added
    // when it has no extension).
    std::filesystem::path program;
    std::vector<std::string> args;   // without the program itself
    std::optional<std::filesystem::path> working_dir;
    std::optional<Environment> environment;  // absent: this process's own
    // Own process group (on Windows a job object of its own), so that ending
    // the child also ends its descendants.
    bool own_process_group = false;
    // The child is killed when this process dies, however it dies (on
    // Windows through a job object that ends its members when this process
    // no longer holds it).
    bool kill_with_parent = false;
    // Fully detached: own session (on Windows no console and no job of this
    // process), outlives this process.
    bool detached = false;
};

struct ExitStatus {
    enum class Kind { Code, Signal } kind = Kind::Code;
    std::uint32_t value = 0;
};

// "exit code: N" for a normal exit, "signal: N" for a child ended by a signal.
// A 32-bit exit code with its top bit set (a Windows status such as
// 0xc0000005) is written in lower-case hexadecimal with 0x.
std::string describe_exit_status(const ExitStatus& status);

struct Child {
    ProcessId id = -1;
    bool reaped = false;  // ended and collected: its id must not be signalled
    // What the system needs besides the id to wait for and end the process
    // (on Windows the process handle, which keeps the id from being reused);
    // empty on POSIX, where the id is enough.
    std::shared_ptr<void> native;
};

// Starts the program. The error reads "{system message} (os error {code})",
// also for failures inside the child before the program runs (a missing
// working folder, a program that cannot be executed).
Result<Child> spawn(const SpawnOptions& options);

// Whether the child has ended, without waiting. Reaps it when it has.
// An error when the question cannot be answered.
Result<std::optional<ExitStatus>> try_wait(Child& child);

// Kills the child (and its process group when it has one) with SIGKILL, or
// on Windows terminates it (and its job) with exit code 1, and waits for it.
// Never fails: a child that already ended is simply reaped.
void kill_and_wait(Child& child, bool whole_group);

// This process's environment as name/value pairs.
Environment current_environment();

// Sets or replaces a variable in an environment list.
void set_variable(Environment& env, const std::string& name, const std::string& value);
// Removes a variable from an environment list (names compared as
// set_variable compares them).
void remove_variable(Environment& env, const std::string& name);

// The id of this process.
ProcessId current_process_id();

// The ids of this process's children that have not been collected yet (on
// Linux read from /proc), in no particular order; empty when they cannot be
// listed.
std::vector<ProcessId> child_process_ids();

}  // namespace fennic::sys
