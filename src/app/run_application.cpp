/*
 * Builds the application from the configuration, runs its event loop and turns the outcome into
 * the process exit status. A build that fails is logged and shown in a message box, and the loop
 * is never entered. While the loop runs, exit events come back to on_run_event, which stops the
 * embedded server.
 */
#include "app/boot.h"

#include "app/app_names.h"
#include "app/application_builder.h"
#include "app/startup_log.h"
#include "server/embedded_server.h"
#include "shell/application.h"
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

}  // namespace

int run_application(const AppConfiguration& config) {
    auto application = shell::build_application(application_builder(config), shell_settings(config));
    if (!application) {
        const std::string log_path = sys::path_to_text(startup_log_path());
        const std::string text = "Application initialization failed: " + application.error() +
                                 "\n\nPlease send this log file to the developer: " + log_path;
        append_startup_log("build error: " + application.error());
        sys::show_error_box(app_names().failure_title, text);
        return 0;
    }
    const int status = (*application)->run(&on_run_event);
    // Read here, with the status, because both come from the application object, which is gone by
    // the time the restart is decided.
    const bool restart = (*application)->restart_requested();
    // The application goes before a restart: its windows, web engine and
    // extensions let go of what they hold first.
    application->reset();
    // A restart that fails replaces the loop's own status with 1.
    if (restart) {
        if (auto restarted = shell::restart_process(); !restarted) {
            append_startup_log("restart error: " + restarted.error());
            return 1;
        }
    }
    return status;
}

}  // namespace fennic::app
