#pragma once
// The auto-update client as a shell extension: "plugin:updater|check",
// "|download", "|install" and "|download_and_install". Network work and
// unpacking run on worker threads; replies, resource handles and progress
// messages are handed back on the event loop.
#include <functional>

#include "shell/application.h"
#include "update/check.h"

namespace fennic::update {

struct UpdaterHooks {
    // Runs on the event loop right before the program ends for an install
    // (stops the embedded server).
    std::function<void()> before_install;
    // Ends the process at once with this status, without exit events.
    std::function<void(int)> end_process;
};

// `config` is read once, while the application is built.
shell::Extension updater_extension(std::function<UpdaterConfig()> config, UpdaterHooks hooks);

}  // namespace fennic::update
