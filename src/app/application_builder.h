#pragma once
// What the program builds on the window shell: its extensions in their
// order, its own commands, the setup hook, and the shell's settings from the
// built-in configuration.
#include "app/app_config.h"
#include "shell/application.h"

namespace fennic::app {

// `config` must outlive the builder: the update client reads it when the
// application is built.
shell::Builder application_builder(const AppConfiguration& config);

shell::ShellSettings shell_settings(const AppConfiguration& config);

}  // namespace fennic::app
