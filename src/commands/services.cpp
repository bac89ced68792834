#include "commands/services.h"

#include <string_view>

#include "shell/app.h"

namespace fennic::commands {
namespace {

// The window the dialogs belong to.
constexpr std::string_view kMainWindow = "main";

std::unique_ptr<sys::Dialogs> main_window_dialogs(shell::App& app) {
    shell::Window* window = app.get_window(kMainWindow);
    return window != nullptr ? window->dialogs() : sys::make_system_dialogs();
}

}  // namespace

CommandServices program_services(const AppNames& names) {
    CommandServices services;
    services.dialogs = &main_window_dialogs;
    services.opener = &sys::system_opener();
    services.purge = default_purge_actions();
    services.storage_folder = names.storage_folder;
    services.purge_folders = names.purge_folders;
    return services;
}

}  // namespace fennic::commands
