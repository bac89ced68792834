#pragma once
// The window shell as the system's logic sees it: the application handle that
// the setup hook, the commands and the single-instance callback receive. One
// implementation per platform lives in a sub-folder (gtk/ on Linux).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace fennic::shell {

struct WindowSpec {
    std::string label;
    std::string url;    // an external address, loaded as it is
    std::string title;
    int width = 0;      // inner size in logical pixels
    int height = 0;
    bool resizable = true;
    // The origin of the program's own server, when the window shows its
    // pages: the window's document then stays on it (other web addresses go
    // to the default browser) and its bridge admits loopback callers only at
    // its port. Empty: no such guard.
    std::string home_origin;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
    // The platform's window object (a GtkWindow* on Linux, an HWND on
    // Windows), for dialogs that must be modal to it; null when there is none.
    virtual void* native_handle() const { return nullptr; }
};

class App {
public:
    virtual ~App() = default;

    // The folder of the application's resource files (the executable's own).
    virtual std::optional<std::filesystem::path> resource_dir() const = 0;
    // The shell's per-application folders, named after the identifier: one
    // under the local data folder and one under the roaming data folder.
    virtual std::optional<std::filesystem::path> app_local_data_dir() const = 0;
    virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

    // Readies the window system and the web engine for the first window
    // without showing a window or loading a page, so that the engine's own
    // processes start while the caller waits for something else (the
    // server). create_window does whatever of it has not been done.
    virtual void prepare_windows() {}
    virtual Result<void> create_window(const WindowSpec& description) = 0;
    virtual Window* get_window(std::string_view label) = 0;

    // Sends a named event with a JSON payload to every page and to every
    // listener inside the program.
    virtual Result<void> emit(const std::string& event, const nlohmann::json& payload) = 0;

    // Lets code inside the program hear an event that emit sends; returns an
    // id for unlisten. Handlers run on the main thread, after the pages
    // have been sent the event.
    using NativeHandler = std::function<void(const nlohmann::json& payload)>;
    std::uint64_t listen(const std::string& event, NativeHandler handler);
    void unlisten(std::uint64_t id);
    // Sends a named event only to the pages of the window with this label.
    virtual Result<void> emit_to(const std::string& window_label, const std::string& event,
                                 const nlohmann::json& payload) {
        (void)window_label, (void)event, (void)payload;
        return make_error("this shell does not deliver events to single windows");
    }

    // Queues the task to run on the event-loop thread. Safe to call from any
    // thread; this is how work done elsewhere (the update client's network
    // tasks) comes back to the pages. False when this shell has no loop to
    // queue on; the task is then dropped.
    virtual bool post_to_main(std::function<void()> task) {
        (void)task;
        return false;
    }

    // Ends the event loop through its exit events; the process then exits
    // with this code.
    virtual void request_exit(int code) = 0;

    // Ends the event loop like request_exit(0) and then starts the program
    // anew, with the same arguments and environment, once this instance has
    // run its exit events and let go of what it holds.
    virtual Result<void> request_restart() { return make_error("this shell cannot restart the program"); }

protected:
    // Part of every emit: runs the program's own listeners of the event.
    void notify_native_listeners(const std::string& event, const nlohmann::json& payload);

private:
    struct NativeListener {
        std::string event;
        NativeHandler handler;
    };
    std::map<std::uint64_t, NativeListener> native_listeners_;
    std::uint64_t next_listener_id_ = 1;
};

}  // namespace fennic::shell
