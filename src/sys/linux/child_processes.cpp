// This process's children, from the kernel's process files.
#include <unistd.h>

#include "sys/linux/proc_files.h"
#include "sys/process.h"

namespace fennic::sys {

std::vector<ProcessId> child_process_ids() {
    std::vector<ProcessId> children;
    const pid_t self = ::getpid();
    for (const auto& stat : proc::read_all_stats()) {
        if (stat.parent == self) children.push_back(stat.pid);
    }
    return children;
}

}  // namespace fennic::sys
