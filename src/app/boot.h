#pragma once
// The program's start: boot line, configuration, application, event loop.

namespace fennic::app {

inline constexpr const char* kBootLine = "================ app boot ================";

// Returns the process exit status.
int run();

}  // namespace fennic::app
