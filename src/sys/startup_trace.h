#pragma once
// Start-up milestones for measuring where a start goes. When the variable
// FENNIC_STARTUP_TRACE names a file, each milestone appends one line
// "{name} {steady clock in nanoseconds}" to it; otherwise a milestone costs
// one branch. The steady clock is the system's monotonic clock, the same one
// a benchmark script reads before it starts the program.
// Implementations: both platforms: sys/startup_trace.cpp.
#include <string_view>

namespace fennic::sys {

void trace_startup(std::string_view milestone);

}  // namespace fennic::sys
