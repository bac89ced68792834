/*
 * Appends a milestone name and a steady-clock reading to the file named by an environment
 * variable. The file name is looked up on the first call and kept for the process, so later calls
 * without one return at once.
 */
#include "sys/startup_trace.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "sys/append_file.h"

namespace fennic::sys {
namespace {

// Read once: the variable belongs to the launch, not to later changes of the
// environment.
const std::optional<std::string>& trace_file() {
    static const std::optional<std::string> file = []() -> std::optional<std::string> {
        const char* value = std::getenv("FENNIC_STARTUP_TRACE");
        // A variable set to nothing counts as unset.
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    }();
    return file;
}

}  // namespace

void trace_startup(std::string_view milestone) {
    const auto& file = trace_file();
    if (!file) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The line is built whole so that it goes out in a single append.
    std::string line(milestone);
    line += ' ';
    line += std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    line += '\n';
    // Tracing is best effort: a file that cannot be opened or written does not disturb the start.
    if (auto out = AppendFile::open(*file)) (void)out->append(line);
}

}  // namespace fennic::sys
