#pragma once
// After setup: what happens when the embedded server ends while the window
// is open. An end the program caused itself (stop_server on closing, purge,
// update install, restart) shows and logs nothing; any other end writes
// "server exited: {status}" to the startup log and puts a notice in the main
// window whose button restarts the program.
#include "shell/app.h"
#include "sys/process_id.h"

namespace fennic::app {

// The notice shown in the main window once the server has stopped.
shell::ShellNotice server_stopped_notice(shell::App& app);

// Asks the shell to watch the recorded server; a watch that cannot be had
// is logged and start-up goes on without it.
void watch_server(shell::App& app);

// What the watch does when the server with this id has ended.
void on_server_ended(shell::App& app, sys::ProcessId pid);

}  // namespace fennic::app
