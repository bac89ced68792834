#pragma once
// The Linux window shell: GTK 3 windows with web views of the web engine
// (web_engine.h), driven by the GTK main loop. Named apart from GTK's own
// application type, which it does not use.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell_core.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/web_engine.h"
#include "sys/event_loop.h"

namespace fennic::shell::gtk {

class GtkShell final : public ShellCore {
public:
    GtkShell(Builder builder, ShellSettings settings);
    ~GtkShell() override;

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

private:
    struct ProcessWatch;

    static void on_window_destroyed(GtkWidget* widget, gpointer self);

    void run_setup();
    void process_ended(ProcessWatch* watch);

    void prepare_windows();
    // The windows' icon, looked up once before the first window.
    void set_window_icon();
    // The engine, made at the first need; waits for its module's load.
    Result<WebEngine*> engine();
    void begin_exit(int code, bool restart);
    // Destroys the windows without passing through their destroy handler.
    void close_windows();

    sys::EventLoop loop_;
    std::optional<Result<std::unique_ptr<WebEngine>>> engine_;
    std::vector<sys::LoopSource> ending_signals_;
    std::vector<std::unique_ptr<ProcessWatch>> process_watches_;  // the watches not yet over
    bool icon_set_ = false;
};

}  // namespace fennic::shell::gtk
