#include "app/application_builder.h"

#include <cstdlib>

#include "app/setup.h"
#include "app/single_instance.h"
#include "commands/dispatch.h"
#include "server/embedded_server.h"
#include "shell/process_control.h"
#include "update/updater_extension.h"

namespace fennic::app {
namespace {

update::UpdaterConfig updater_config(const AppConfiguration& config) {
    update::UpdaterConfig updater;
    updater.endpoints = config.updater.endpoints;
    updater.pubkey = config.updater.pubkey;
    updater.current_version = config.version;
    updater.platform = update::this_platform();
    updater.windows_install_mode = config.updater.windows_install_mode;
    return updater;
}

}  // namespace

shell::Builder application_builder(const AppConfiguration& config) {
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
    builder.command_handler = commands::command_handler(commands::program_services());
    builder.argument_decoders = &commands::command_argument_decoder;
    if (config.development) {
        builder.setup = [&config](shell::App& app) { return setup_development(app, config.dev_url); };
    } else {
        builder.setup = &setup;
    }
    return builder;
}

shell::ShellSettings shell_settings(const AppConfiguration& config) {
    return shell::ShellSettings{config.product_name, config.version, config.identifier, config.capability};
}

}  // namespace fennic::app
