#pragma once
// The Linux window shell: GTK 3 windows with web views of the web engine
// (web_engine.h), driven by the GTK main loop.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/application.h"
#include "shell/bridge.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/web_engine.h"

namespace fennic::shell::gtk {

class GtkApplication final : public Application, public App {
public:
    GtkApplication(Builder builder, ShellSettings settings);
    ~GtkApplication() override;

    Result<void> initialise();

    // Application
    App& app() override { return *this; }
    int run(RunEventHandler on_event) override;
    bool restart_requested() const override { return restart_; }

    // App
    std::optional<std::filesystem::path> resource_dir() const override;
    std::optional<std::filesystem::path> app_local_data_dir() const override;
    std::optional<std::filesystem::path> app_data_dir() const override;
    void wait_until(std::chrono::steady_clock::time_point until) override;
    Result<void> create_window(const WindowSpec& description) override;
    Window* get_window(std::string_view label) override;
    Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
    Result<void> emit_to(const std::string& window_label, const std::string& event,
                         const nlohmann::json& payload) override;
    bool post_to_main(std::function<void()> task) override;
    void request_exit(int code) override;
    Result<void> request_restart() override;
    Result<void> watch_process(sys::ProcessId pid, std::function<void()> on_end) override;

    const ShellSettings& settings() const { return settings_; }

private:
    static gboolean run_setup(gpointer self);
    static gboolean run_exit(gpointer self);
    static gboolean on_signal(gpointer self);
    static void on_window_destroyed(GtkWidget* widget, gpointer self);
    static gboolean on_process_ended(gint fd, GIOCondition condition, gpointer watch);

    void prepare_windows();
    // The engine, made at the first need; waits for its module's load.
    Result<WebEngine*> engine();
    void begin_exit(int code, bool restart);
    void dispatch_run_event(RunEvent event);

    Builder builder_;
    ShellSettings settings_;
    RunEventHandler on_event_;
    std::optional<Result<std::unique_ptr<WebEngine>>> engine_;
    std::unique_ptr<Bridge> bridge_;
    std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
    struct SignalSource {
        GtkApplication* app;
        int signal;
    };
    std::vector<std::unique_ptr<SignalSource>> signal_sources_;
    std::vector<guint> process_watches_;  // the sources of the watches not yet over
    int exit_code_ = 0;
    bool exiting_ = false;
    bool restart_ = false;
    bool setup_failed_ = false;
    std::optional<int> ended_with_;  // an extension ended the launch while it was built
};

}  // namespace fennic::shell::gtk
