#pragma once
// The setup hook: start the embedded server, then open the main window on it.
#include <cstdint>
#include <string>

#include "common/result.h"
#include "shell/app.h"

namespace fennic::app {

inline constexpr const char* kMainWindowLabel = "main";

Result<void> setup(shell::App& app);

Result<void> create_main_window(shell::App& app, std::uint16_t port);

// The setup hook of a development build: no embedded server; the main
// window opens on the app's own dev server at `development_address`, with
// the engine's developer tools, and its bridge admits that origin (loopback
// callers at its port only).
Result<void> setup_development(shell::App& app, const std::string& development_address);

Result<void> create_development_window(shell::App& app, const std::string& development_address);

}  // namespace fennic::app
