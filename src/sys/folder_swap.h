#pragma once
// What the Linux self-update's swap needs of the system: exchanging two
// folders in one step, noticing the end of a process that is not a child,
// and telling whether another process holds a file's lock. Windows updates
// go through their installer, so there these report that they cannot.
// Implementations: Linux: sys/linux/folder_swap.cpp; Windows: sys/win32/folder_swap.cpp.
#include <chrono>
#include <filesystem>
#include <memory>

#include "common/result.h"
#include "sys/process_id.h"

namespace fennic::sys {

// Swaps the names of two entries of the same folder atomically: at every
// moment each name holds one of the two whole entries, also when this
// process dies. Both must exist.
Result<void> exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b);

// A running process whose end can be waited for without polling its id
// (which the system may give to another process once it has ended).
class ProcessEndWatch {
public:
    virtual ~ProcessEndWatch() = default;
    // True once the process has ended; false when the deadline passed first.
    virtual bool wait_until(std::chrono::steady_clock::time_point deadline) = 0;
};

// An error when the process cannot be watched; a process that has already
// ended gives a watch that has ended.
Result<std::unique_ptr<ProcessEndWatch>> watch_process_end(ProcessId pid);

enum class LockProbe {
    Missing,  // there is no such file (or none that can be opened as one)
    Free,     // nobody holds its lock
    Held,     // another process holds it
};

// Looks at an existing lock file (one sys::lock_file takes) without creating
// it and without waiting; a lock this process holds reads as Held. Looking
// never makes another process that looks see the lock held.
LockProbe probe_file_lock(const std::filesystem::path& path);

}  // namespace fennic::sys
