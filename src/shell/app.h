#pragma once
// The window shell as the system's logic sees it: the application handle that
// the setup hook, the commands and the single-instance callback receive. One
// implementation per platform lives in a sub-folder (gtk/ on Linux).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/origin.h"
#include "sys/dialogs.h"
#include "sys/process_id.h"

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
    // its port. None: no such guard.
    std::optional<Origin> home_origin;
    // The engine's developer tools (the inspector, from the context menu
    // and from F12): only a development build of the program, whose window
    // shows the app's own dev server, asks for them.
    bool developer_tools = false;
    // Runs once, on the main thread, when the window's document has first
    // loaded with a success answer from its server. The GTK shell calls it;
    // the Windows shell, whose program updates through its installer,
    // leaves it unused.
    std::function<void()> on_first_load;
    // Where the window remembers its size, position and maximised state
    // from one run to the next (window_geometry.h); it opens at `width` by
    // `height` where the system puts it while there is nothing to take back.
    // Empty: it remembers nothing.
    std::filesystem::path geometry_file;
};

// A short page of the shell's own, shown in a window in place of its
// document when there is nothing of the application left to show: a
// heading, a line of text and one button.
struct ShellNotice {
    std::string heading;
    std::string text;
    std::string button;
    // Runs on the main thread when the user presses the button.
    std::function<void()> on_button;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
    // The system's dialogs, modal to this window.
    virtual std::unique_ptr<sys::Dialogs> dialogs() const { return sys::make_system_dialogs(); }
    // Replaces the window's document by the notice. Its button reaches the
    // shell by the shell's own way, never through the page bridge.
    virtual Result<void> show_notice(ShellNotice notice) {
        (void)notice;
        return make_error("this window cannot show a notice");
    }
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

    // Waits until the given time. A shell with a web engine uses the wait to
    // ready its first window and to give the engine's own start-up its
    // turns, so that both overlap the wait (the server's start) instead of
    // following it; it shows no window, loads no page and handles none of
    // the program's own events meanwhile. create_window does whatever of the
    // preparation has not been done.
    virtual void wait_until(std::chrono::steady_clock::time_point until) { std::this_thread::sleep_until(until); }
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

    // Runs `on_end` once on the main thread when the process with this id
    // (a child of this one that has not been collected) ends, whoever ends
    // it. The process is not collected here. Watches end with the
    // application.
    virtual Result<void> watch_process(sys::ProcessId pid, std::function<void()> on_end) {
        (void)pid, (void)on_end;
        return make_error("this shell cannot watch processes");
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
