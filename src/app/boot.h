#pragma once
// The program's start: boot line, configuration, the hand-over to a running
// instance, then the application and its event loop.
#include "app/app_config.h"

namespace fennic::app {

inline constexpr const char* kBootLine = "================ app boot ================";

// Returns the process exit status.
int run();

// Everything after the hand-over test: builds the application on the window
// shell and runs its event loop (run_application.cpp). On Linux it lives in
// a module of its own with everything only a running instance needs.
int run_application(const AppConfiguration& config);

}  // namespace fennic::app
