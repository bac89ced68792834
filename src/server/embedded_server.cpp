#include "server/embedded_server.h"

#include "server/compile_cache.h"
#include "server/discovery.h"
#include "server/firewall_rule.h"
#include "server/port_memory.h"
#include "server/port_selection.h"
#include "server/readiness.h"
#include "server/server_data.h"
#include "server/server_record.h"
#include "sys/paths.h"
#include "sys/process.h"
#include "sys/loopback.h"
#include "sys/startup_trace.h"

namespace fennic::server {

Result<std::uint16_t> start_server(const std::optional<std::filesystem::path>& resource_dir, const LogLine& log,
                                   const StartOptions& options) {
    stop_server();

    FENNIC_TRY(bundle, discover_bundle(resource_dir, project_dir(), options.runtime_package, log));
    std::optional<std::uint16_t> remembered;
    if (options.app_local_data) remembered = read_remembered_port(remembered_port_path(*options.app_local_data));
    FENNIC_TRY(port, find_available_port(log, remembered));
    add_firewall_rule(options.firewall_rule, bundle->node, log);

    sys::Environment env = sys::current_environment();
    // The server's data folder is always ours too: an inherited value would
    // send its writes somewhere the purge never looks.
    sys::remove_variable(env, std::string(kAppDataDirVariable));
    if (options.app_local_data) {
        FENNIC_TRY(data_dir, prepare_server_data_dir(*options.app_local_data));
        sys::set_variable(env, std::string(kAppDataDirVariable), sys::path_to_text(*data_dir));
    }
    // HOSTNAME and HOST are always ours: an inherited empty or unset HOSTNAME
    // would make the server listen on every interface.
    sys::set_variable(env, "PORT", std::to_string(*port));
    sys::set_variable(env, "HOSTNAME", sys::kLoopbackHost);
    sys::set_variable(env, "HOST", sys::kLoopbackHost);
    sys::set_variable(env, "NODE_ENV", "production");
    sys::set_variable(env, "NEXT_TELEMETRY_DISABLED", "1");

    sys::SpawnOptions spawn;
    spawn.program = bundle->node;
    // A start with Node's compile cache is about a quarter faster; the cache
    // is an aid only, so a folder that cannot be made leaves it out.
    if (options.compile_cache) {
        if (auto folder = prepare_compile_cache(*options.compile_cache)) {
            sys::set_variable(env, "NODE_COMPILE_CACHE", sys::path_to_text(*folder));
            spawn.args = compile_cache_arguments(find_compile_cache_preload(bundle->node));
        }
    }
    spawn.args.push_back(bundle->server_script);
    spawn.working_dir = bundle->server_dir;
    spawn.environment = std::move(env);
    // The server must never outlive the program: it dies with it even when
    // the program is killed, and stop_server ends everything it started.
    spawn.own_process_group = true;
    spawn.kill_with_parent = true;

    auto child = sys::spawn(spawn);
    if (!child) return make_error("Failed to start embedded Node service: " + child.error());
    record::store(*child);
    sys::trace_startup("server-spawned");

    FENNIC_TRY(ready, wait_for_server(*port, options.deadline, options.pause));
    return *port;
}

void stop_server() { record::stop(); }

std::optional<sys::ExitStatus> ended_on_its_own(sys::ProcessId pid) { return record::ended_status_of(pid); }

std::optional<sys::ProcessId> recorded_server_pid() { return record::pid(); }

}  // namespace fennic::server
