#pragma once
// What every window shell does the same way, whatever its toolkit: the
// extensions' build step and run events, the page bridge, the exit state,
// the application's folders, and the windows by label with the events sent
// to their pages. A backend (gtk/, win32/) adds its toolkit: the loop,
// posting to it, making a window with its web view, and closing windows.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/application.h"
#include "shell/bridge.h"
#include "shell/origin.h"

namespace fennic::shell {

// A window as its backend made it.
class ShellWindow : public Window {
public:
    // Sends the event to the listeners of every page the window shows.
    virtual void emit_to_pages(const std::string& event, const std::string& payload_json) = 0;
};

class ShellCore : public Application, public App {
public:
    ShellCore(Builder builder, ShellSettings settings);

    // Application
    App& app() override { return *this; }
    bool restart_requested() const override { return restart_; }

    // App
    std::optional<std::filesystem::path> resource_dir() const override;
    std::optional<std::filesystem::path> app_local_data_dir() const override;
    std::optional<std::filesystem::path> app_data_dir() const override;
    Window* get_window(std::string_view label) override;
    Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
    Result<void> emit_to(const std::string& window_label, const std::string& event,
                         const nlohmann::json& payload) override;

    const ShellSettings& settings() const { return settings_; }

protected:
    using Windows = std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>>;

    // Runs the extensions' build steps in their order. When one ends the
    // launch, ended_with() holds its status and the rest are not run.
    Result<void> build_extensions();
    std::optional<int> ended_with() const { return ended_with_; }
    // The page bridge, with every extension's commands and the program's
    // own, once the toolkit has started.
    Result<void> create_bridge();
    const Bridge& bridge() const { return *bridge_; }

    // Whether the new window's label is free.
    Result<void> check_new_window(const WindowSpec& description) const;
    ShellWindow& add_window(const std::string& label, std::unique_ptr<ShellWindow> window);
    // Forgets the window; true when it was the last one.
    bool remove_window(const ShellWindow& window);
    Windows& windows() { return windows_; }

    // Records the end of the run and runs the exit events; false (and
    // nothing done) when an exit is already under way.
    bool begin_exit_events(int code, bool restart);
    void dispatch_run_event(RunEvent event);
    void set_run_event_handler(RunEventHandler on_event) { on_event_ = std::move(on_event); }
    int exit_code() const { return exit_code_; }
    bool exiting() const { return exiting_; }
    // A run whose setup failed ends with status 1 and no exit events.
    void end_without_exit_events(int code);

    Builder builder_;

private:
    ShellSettings settings_;
    RunEventHandler on_event_;
    std::unique_ptr<Bridge> bridge_;
    Windows windows_;
    int exit_code_ = 0;
    bool exiting_ = false;
    bool restart_ = false;
    std::optional<int> ended_with_;
};

}  // namespace fennic::shell
