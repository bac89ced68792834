#pragma once
// The Windows window shell: top-level Win32 windows holding WebView2 views,
// driven by a GetMessage loop on the main thread.
//
// Work from other threads reaches the loop through a queue and the loop's
// posting (sys/event_loop.h): post_to_main queues the task and posts the
// running of the queue. While the shell waits for
// WebView2 (wait_until, creating a window) or before the setup hook has run,
// it handles the thread's messages but leaves the queue alone, so that none
// of the program's own work runs inside those waits.
#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell_core.h"
#include "shell/win32/webview2_host.h"
#include "shell/win32/win32_window.h"
#include "sys/event_loop.h"

namespace fennic::shell::win32 {

class Win32Application;

struct Win32Options {
    // Whether windows get a WebView2 view. Without one they are plain
    // windows: what the loop's tests use where no WebView2 runtime exists.
    bool web_views = true;
    // Attaches the page bridge and the navigation guard to a new window's
    // view (and its controller, which reports the keys), before its first
    // page loads; the last argument is the window's
    // WindowSpec::developer_tools.
    std::function<Result<std::unique_ptr<ViewBinding>>(Win32Application& app, const Bridge& bridge,
                                                        ICoreWebView2Controller* controller, ICoreWebView2* view,
                                                        const std::string& window_label,
                                                        const std::optional<Origin>& home, bool developer_tools)>
        bind_view;
};

class Win32Application final : public ShellCore {
public:
    Win32Application(Builder builder, ShellSettings settings, Win32Options options);
    ~Win32Application() override;

    Result<void> initialise();

    // Application
    int run(RunEventHandler on_event) override;

    // App
    void wait_until(std::chrono::steady_clock::time_point until) override;
    Result<void> create_window(const WindowSpec& description) override;
    bool post_to_main(std::function<void()> task) override;
    void request_exit(int code) override;
    Result<void> request_restart() override;
    Result<void> watch_process(sys::ProcessId pid, std::function<void()> on_end) override;

    // Handles the thread's messages, but not the queued tasks, until `done`
    // gives true or the time is up; gives `done`'s last answer.
    bool pump_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point until);

private:
    void run_setup();
    void run_tasks();
    void ring();
    void begin_exit(int code, bool restart);
    void window_destroyed(Win32ShellWindow& window);
    // Destroys every window, without the exit events.
    void close_windows();
    WebView2Environment& environment();

    Win32Options options_;
    std::unique_ptr<WebView2Environment> environment_;
    std::unique_ptr<sys::EventLoop> loop_;  // made on the loop's thread, in initialise()
    bool com_initialised_ = false;

    struct ProcessWatch;
    std::vector<std::unique_ptr<ProcessWatch>> process_watches_;

    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    int holding_ = 0;          // nested waits that leave the queue alone
    bool setup_pending_ = true;
};

}  // namespace fennic::shell::win32
