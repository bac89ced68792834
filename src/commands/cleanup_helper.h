#pragma once
// Starts the deferred cleanup helper: a process of its own, detached from
// this one (own session, standard streams on the null device, no handle
// kept by the program), that deletes the targets once `pid` has ended.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/result.h"
#include "sys/process.h"

namespace fennic::commands {

// The error is the system's text. The returned child is only of use to a
// caller that wants to wait for it (tests); the program itself lets it go.
Result<sys::Child> start_cleanup_helper(const std::vector<std::filesystem::path>& targets, sys::ProcessId pid);

// The same, waiting until every one of the processes has ended. Only the
// POSIX helper waits for more than the first; PowerShell's script waits for
// one process id.
Result<sys::Child> start_cleanup_helper(const std::vector<std::filesystem::path>& targets,
                                        const std::vector<sys::ProcessId>& pids);

}  // namespace fennic::commands
