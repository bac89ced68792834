#include "app/boot.h"

#include <cstdlib>

#include "app/app_names.h"
#include "app/setup.h"
#include "app/single_instance.h"
#include "app/startup_log.h"
#include "commands/dispatch.h"
#include "server/embedded_server.h"
#include "shell/application.h"
#include "shell/process_control.h"
#include "update/updater_extension.h"
#include "sys/message_box.h"
#include "sys/paths.h"
#include "sys/startup_trace.h"

namespace fennic::app {
namespace {

void on_run_event(shell::App&, shell::RunEvent event) {
    switch (event) {
        case shell::RunEvent::ExitRequested:
        case shell::RunEvent::Exit:
            server::stop_server();
            break;
    }
}

update::UpdaterConfig updater_config(const AppConfiguration& config) {
    update::UpdaterConfig updater;
    updater.endpoints = config.updater.endpoints;
    updater.pubkey = config.updater.pubkey;
    updater.current_version = config.version;
    updater.platform = update::this_platform();
    updater.windows_install_mode = config.updater.windows_install_mode;
    return updater;
}

shell::ShellSettings shell_settings(const AppConfiguration& config) {
    return shell::ShellSettings{config.product_name, config.version, config.identifier, config.capability};
}

}  // namespace

int run_application(const AppConfiguration& config) {
    shell::Builder builder;
    // Extensions, in this order: the single-instance guard (it may end this
    // launch while the application is built), process control, the
    // auto-update client.
    builder.extensions.push_back(single_instance_guard(config.identifier));
    builder.extensions.push_back(shell::process_control_extension());
    update::UpdaterHooks hooks;
    // An install ends the program at once, without the exit events; the
    // embedded server is stopped first so that nothing of this version keeps
    // running beside the new one.
    hooks.before_install = [] { server::stop_server(); };
    hooks.end_process = [](int code) { std::_Exit(code); };
    builder.extensions.push_back(update::updater_extension([&config] { return updater_config(config); }, hooks));
    // The page commands' services are made once, here; the dialogs among
    // them are still asked of the main window at each call.
    builder.command_handler = commands::command_handler(commands::program_services(app_names()));
    builder.argument_decoders = &commands::command_argument_decoder;
    builder.setup = &setup;

    auto application = shell::build_application(std::move(builder), shell_settings(config));
    if (!application) {
        const std::string log_path = sys::path_to_text(startup_log_path());
        const std::string text = "Application initialization failed: " + application.error() +
                                 "\n\nPlease send this log file to the developer: " + log_path;
        append_startup_log("build error: " + application.error());
        sys::show_error_box(app_names().failure_title, text);
        return 0;
    }
    const int status = (*application)->run(&on_run_event);
    const bool restart = (*application)->restart_requested();
    // The application goes before a restart: its windows, web engine and
    // extensions let go of what they hold first.
    application->reset();
    if (restart) {
        if (auto restarted = shell::restart_process(); !restarted) {
            append_startup_log("restart error: " + restarted.error());
            return 1;
        }
    }
    return status;
}

}  // namespace fennic::app
