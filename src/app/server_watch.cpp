/*
 * Carries the end of the server process from the shell's watch to the user. watch_server registers
 * the recorded process, the watch calls on_server_ended, and that logs the exit and shows the
 * notice only when the server ended on its own.
 */
#include "app/server_watch.h"

#include <string>

#include "app/app_names.h"
#include "app/setup.h"
#include "app/startup_log.h"
#include "server/embedded_server.h"
#include "sys/process.h"

namespace fennic::app {

shell::ShellNotice server_stopped_notice(shell::App& app) {
    shell::ShellNotice notice;
    notice.heading = "The application's server stopped";
    notice.text = app_names().product_name + " cannot show the application without it. Restart the program to go on.";
    notice.button = "Restart";
    notice.on_button = [&app] {
        if (auto restarting = app.request_restart(); !restarting) {
            append_startup_log("restart error: " + restarting.error());
        }
    };
    return notice;
}

void watch_server(shell::App& app) {
    const auto pid = server::recorded_server_pid();
    if (!pid) return;
    // The id is copied into the callback because the local pid is gone when the watch fires; app
    // is held by reference and must outlive the watch.
    auto watched = app.watch_process(*pid, [&app, id = *pid] { on_server_ended(app, id); });
    if (!watched) append_startup_log("server watch error: " + watched.error());
}

void on_server_ended(shell::App& app, sys::ProcessId pid) {
    // stop_server empties the record before anyone here can look (it holds
    // the record's lock until the child is gone), so a server it ended is
    // never reported.
    const auto status = server::ended_on_its_own(pid);
    if (!status) return;
    append_startup_log("server exited: " + sys::describe_exit_status(*status));
    shell::Window* window = app.get_window(kMainWindowLabel);
    // Without a main window the exit is still in the log, and only the notice is dropped.
    if (window == nullptr) return;
    if (auto shown = window->show_notice(server_stopped_notice(app)); !shown) {
        append_startup_log("server notice error: " + shown.error());
    }
}

}  // namespace fennic::app
