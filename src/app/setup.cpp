#include "app/setup.h"

#include <string>

#include "app/app_identity.h"
#include "app/app_names.h"
#include "app/server_watch.h"
#include "app/startup_log.h"
#include "server/compile_cache.h"
#include "server/embedded_server.h"
#include "shell/window_geometry.h"
#include "sys/paths.h"
#include "sys/url.h"
#include "sys/loopback.h"
#include "sys/startup_trace.h"
#include "update/came_up.h"

namespace fennic::app {

Result<void> setup(shell::App& app) {
    sys::trace_startup("setup");
    const auto resource_dir = app.resource_dir();
    append_startup_log("setup: resource_dir=" + (resource_dir ? sys::path_to_text(*resource_dir) : "<none>"));

    // The readiness wait's pauses go to the application, which readies its
    // first window meanwhile.
    server::StartOptions options;
    options.pause = [&app](std::chrono::steady_clock::time_point until) { app.wait_until(until); };
    options.app_local_data = app.app_local_data_dir();
    // Kept with the application's other local data, so the purge takes it too.
    if (auto local_data = app.app_local_data_dir()) options.compile_cache = server::compile_cache_folder(*local_data);
    options.firewall_rule = app_names().firewall_rule;
    options.runtime_package = app_names().runtime_package;
    auto port = server::start_server(resource_dir, append_startup_log, options);
    if (!port) {
        append_startup_log("setup error at start_server: " + port.error());
        // A failed start may leave a child recorded (one that never answered);
        // the process is about to end and must not leave it behind.
        server::stop_server();
        return make_error(port.error());
    }
    sys::trace_startup("server-answered");
    auto window = create_main_window(app, *port);
    if (!window) {
        append_startup_log("setup error at create_main_window: " + window.error());
        server::stop_server();
        return make_error(window.error());
    }
    sys::trace_startup("window-created");
    watch_server(app);
    return {};
}

Result<void> create_main_window(shell::App& app, std::uint16_t port) {
    const std::string address = std::string("http://") + sys::kLoopbackHost + ":" + std::to_string(port);
    auto url = sys::parse_url(address);
    if (!url) return make_error("Failed to build window URL: " + url.error());

    shell::WindowSpec window;
    window.label = kMainWindowLabel;
    window.url = url->text;
    window.title = identity::kWindowTitle;
    window.width = identity::kWindowWidth;
    window.height = identity::kWindowHeight;
    window.resizable = true;
    window.home_origin = address;
    // A new version started by an update's swap has come up once its page
    // is there; until then the old one is kept to go back to.
    window.on_first_load = [] { update::report_came_up(); };
    if (const auto data_dir = app.app_local_data_dir()) window.geometry_file = *data_dir / shell::kWindowStateFileName;
    auto created = app.create_window(window);
    if (!created) return make_error("Failed to create main window: " + created.error());
    return {};
}

}  // namespace fennic::app
