#include "app/setup.h"

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_identity.h"
#include "app/app_names.h"
#include "app/server_watch.h"
#include "app/startup_log.h"
#include "server/compile_cache.h"
#include "server/embedded_server.h"
#include "server/port_memory.h"
#include "shell/origin.h"
#include "shell/window_geometry.h"
#include "sys/paths.h"
#include "sys/url.h"
#include "sys/loopback.h"
#include "sys/startup_trace.h"
#include "update/came_up.h"

namespace fennic::app {

namespace {

std::optional<std::filesystem::path> log_resource_dir(const shell::App& app) {
    auto resource_dir = app.resource_dir();
    append_startup_log("setup: resource_dir=" + (resource_dir ? sys::path_to_text(*resource_dir) : "<none>"));
    return resource_dir;
}

// What the main window is whichever server it shows.
shell::WindowSpec main_window_spec(shell::App& app, const std::string& url) {
    shell::WindowSpec window;
    window.label = kMainWindowLabel;
    window.url = url;
    window.title = identity::kWindowTitle;
    window.width = identity::kWindowWidth;
    window.height = identity::kWindowHeight;
    window.resizable = true;
    if (const auto data_dir = app.app_local_data_dir()) window.geometry_file = *data_dir / shell::kWindowStateFileName;
    return window;
}

// The page's origin holds the port, so only a start that came up to its
// window may move it: one that failed after its server answered on another
// port would otherwise cost the page its web storage at the next start. Not
// being able to remember it costs the next start nothing but the choice of
// port.
void remember_started_port(const std::filesystem::path& app_local_data, std::uint16_t port) {
    const auto file = server::remembered_port_path(app_local_data);
    if (server::read_remembered_port(file) != port) (void)server::remember_port(file, port);
}

Result<void> open_main_window(shell::App& app, const shell::WindowSpec& window) {
    auto created = app.create_window(window);
    if (!created) return make_error("Failed to create main window: " + created.error());
    return {};
}

}  // namespace

Result<void> setup(shell::App& app) {
    sys::trace_startup("setup");
    const auto resource_dir = log_resource_dir(app);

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
    if (options.app_local_data) remember_started_port(*options.app_local_data, *port);
    watch_server(app);
    return {};
}

Result<void> create_main_window(shell::App& app, std::uint16_t port) {
    // The server's origin, made once: the window's address is its text, and
    // the window keeps it as its home (navigation, the bridge's port).
    const shell::Origin home{"http", sys::kLoopbackHost, port};
    auto url = sys::parse_url(shell::origin_text(home));
    if (!url) return make_error("Failed to build window URL: " + url.error());

    shell::WindowSpec window = main_window_spec(app, url->text);
    window.home_origin = home;
    // A new version started by an update's swap has come up once its page
    // is there; until then the old one is kept to go back to.
    window.on_first_load = [] { update::report_came_up(); };
    return open_main_window(app, window);
}

Result<void> setup_development(shell::App& app, const std::string& development_address) {
    sys::trace_startup("setup");
    (void)log_resource_dir(app);
    append_startup_log("setup: development_address=" + development_address);
    // The dev server belongs to whoever started it (scripts/dev.sh): this
    // program neither starts nor watches it.
    auto window = create_development_window(app, development_address);
    if (!window) {
        append_startup_log("setup error at create_main_window: " + window.error());
        return make_error(window.error());
    }
    sys::trace_startup("window-created");
    return {};
}

Result<void> create_development_window(shell::App& app, const std::string& development_address) {
    auto url = sys::parse_url(development_address);
    if (!url) return make_error("Failed to build window URL: " + url.error());
    // The dev server's origin is the window's home: its document stays on it
    // and the bridge admits loopback callers at its port only, as it does for
    // the embedded server's.
    const auto text = shell::origin_of_address(url->text);
    const auto home = text ? shell::parse_origin(*text) : std::nullopt;
    if (!home) return make_error("Failed to build window URL: " + development_address + " (not a web address)");
    shell::WindowSpec window = main_window_spec(app, url->text);
    window.home_origin = *home;
    window.developer_tools = true;
    return open_main_window(app, window);
}

}  // namespace fennic::app
