// Windows updates run their installer, which replaces the program's files
// itself; nothing here swaps folders.
#include "sys/folder_swap.h"

namespace fennic::sys {

Result<void> exchange_entries(const std::filesystem::path&, const std::filesystem::path&) {
    return make_error("exchanging folders is not supported on Windows");
}

Result<std::unique_ptr<ProcessEndWatch>> watch_process_end(ProcessId) {
    return make_error("watching a process's end is not supported here on Windows");
}

LockProbe probe_file_lock(const std::filesystem::path&) { return LockProbe::Missing; }

}  // namespace fennic::sys
