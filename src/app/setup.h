#pragma once
// The setup hook: start the embedded server, then open the main window on it.
#include <cstdint>

#include "common/result.h"
#include "shell/app.h"

namespace fennic::app {

inline constexpr const char* kMainWindowLabel = "main";

Result<void> setup(shell::App& app);

Result<void> create_main_window(shell::App& app, std::uint16_t port);

}  // namespace fennic::app
