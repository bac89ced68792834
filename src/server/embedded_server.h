#pragma once
// The embedded Node server: started once by the setup hook, stopped on every
// road out of the program. One process-wide record guarded by a mutex.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "server/log_line.h"
#include "server/readiness.h"
#include "sys/process.h"
#include "sys/process_id.h"

namespace fennic::server {

struct StartOptions {
    // How long the readiness wait lasts. Only tests shorten it.
    std::chrono::milliseconds deadline{45'000};
    // How the readiness wait's pauses are spent (slept by default).
    PauseUntil pause;
    // The application's local-data folder. The port remembered there
    // (port_memory.h) is tried first, and the server's data folder
    // (server_data.h) lies there. Without one the lowest free port is taken
    // and the server is given no data folder.
    std::optional<std::filesystem::path> app_local_data;
    // Where Node keeps the code it compiled, for the next start (a folder in
    // the application's local data; see server/compile_cache.h). None: the
    // server starts without a cache.
    std::optional<std::filesystem::path> compile_cache;
    // The app's names for what the start leaves on the machine or says: the
    // firewall rule (Windows) and the package named when no runtime is found.
    std::string firewall_rule;
    std::string runtime_package;
};

// Stops any recorded server, finds the bundle among the resources (and in the
// project folder), picks the port, makes the server's data folder, starts
// Node and waits until it answers on 127.0.0.1. Returns the port; it only
// reads the remembered one, since whether this start succeeds is known only
// once its window is open. The steps write their lines to `log`.
Result<std::uint16_t> start_server(const std::optional<std::filesystem::path>& resource_dir, const LogLine& log,
                                   const StartOptions& options = {});

// Ends the recorded server (and everything it started) and waits for it.
// Does nothing when no server is recorded.
void stop_server();

// The exit status of the server with this id when it has ended on its own
// while still recorded; nothing while it runs and nothing once stop_server
// has ended it (the record is then empty, or holds a later server).
std::optional<sys::ExitStatus> ended_on_its_own(sys::ProcessId pid);

// The process id of the recorded server, if any (for tests and diagnostics).
std::optional<sys::ProcessId> recorded_server_pid();

}  // namespace fennic::server
