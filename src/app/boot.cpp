#include "app/boot.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/app_config.h"
#include "app/setup.h"
#include "app/startup_log.h"
#include "server/embedded_server.h"
#include "shell/application.h"
#include "sys/message_box.h"
#include "sys/thread.h"

namespace fennic::app {
namespace {

constexpr std::size_t kConfigThreadStack = 0x800000;  // 8 MiB

void on_run_event(shell::App&, shell::RunEvent event) {
    switch (event) {
        case shell::RunEvent::ExitRequested:
        case shell::RunEvent::Exit:
            server::stop_server();
            break;
    }
}

shell::ShellSettings shell_settings(const AppConfiguration& config) {
    return shell::ShellSettings{config.product_name, config.version, config.identifier, config.capability};
}

}  // namespace

int run() {
    append_startup_log(kBootLine);

    shell::Builder builder;
    builder.setup = &setup;

    std::optional<AppConfiguration> config;
    auto materialised = sys::run_on_thread_with_stack(kConfigThreadStack, [&config] {
        config = make_app_configuration();
    });
    if (!materialised) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", materialised.error().c_str());
        return 101;
    }

    auto application = shell::build_application(std::move(builder), shell_settings(*config));
    if (!application) {
        const std::string log_path = startup_log_path().string();
        const std::string text = "Application initialization failed: " + application.error() +
                                 "\n\nPlease send this log file to the developer: " + log_path;
        append_startup_log("build error: " + application.error());
        sys::show_error_box("Fennic failed to start", text);
        return 0;
    }
    return (*application)->run(&on_run_event);
}

}  // namespace fennic::app
