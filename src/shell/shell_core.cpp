#include "shell/shell_core.h"

#include <utility>

#include "sys/paths.h"

namespace fennic::shell {

ShellCore::ShellCore(Builder builder, ShellSettings settings)
    : builder_(std::move(builder)), settings_(std::move(settings)) {}

Result<void> ShellCore::build_extensions() {
    // Extensions first: a launch that ends here (a second instance handing
    // over) pays for neither the toolkit nor the web engine.
    for (auto& extension : builder_.extensions) {
        if (!extension.on_build) continue;
        auto built = extension.on_build(*this);
        if (!built) return make_error(extension.name + ": " + built.error());
        // Ending the launch is a success, not an error: later extensions are not built, and the
        // caller has to look at ended_with_ to tell this from a normal build.
        if (built->end_launch_with) {
            ended_with_ = built->end_launch_with;
            return {};
        }
    }
    return {};
}

Result<void> ShellCore::create_bridge() {
    std::map<std::string, ShellCommand> commands;
    for (const auto& extension : builder_.extensions) {
        for (const auto& [name, command] : extension.commands) commands[name] = command;
    }
    FENNIC_TRY(sets, known_permission_sets(builder_.extensions));
    FENNIC_TRY(bridge, Bridge::create(settings_, builder_.command_handler, std::move(commands), *sets,
                                      builder_.argument_decoders));
    bridge_ = std::move(*bridge);
    return {};
}

std::optional<std::filesystem::path> ShellCore::resource_dir() const { return sys::executable_dir(); }

std::optional<std::filesystem::path> ShellCore::app_local_data_dir() const {
    auto base = sys::local_app_data_dir();
    if (!base) return std::nullopt;
    return *base / settings_.identifier;
}

std::optional<std::filesystem::path> ShellCore::app_data_dir() const {
    auto base = sys::roaming_app_data_dir();
    if (!base) return std::nullopt;
    return *base / settings_.identifier;
}

Result<void> ShellCore::check_new_window(const WindowSpec& description) const {
    if (windows_.count(description.label) != 0) {
        return make_error("a window labelled '" + description.label + "' already exists");
    }
    return {};
}

// The label must be unused, as check_new_window verifies: for a taken label emplace keeps the old
// window, which is returned, and the new one is destroyed.
ShellWindow& ShellCore::add_window(const std::string& label, std::unique_ptr<ShellWindow> window) {
    return *windows_.emplace(label, std::move(window)).first->second;
}

// Matches by address rather than label. Erasing destroys the window, so the caller's reference is
// dead afterwards; true means that no window is left.
bool ShellCore::remove_window(const ShellWindow& window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second.get() == &window) {
            windows_.erase(it);
            break;
        }
    }
    return windows_.empty();
}

Window* ShellCore::get_window(std::string_view label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Result<void> ShellCore::emit(const std::string& event, const nlohmann::json& payload) {
    if (!valid_event_name(event)) return make_error("invalid event name `" + shown_name(event) + "`");
    // Serialised once for all windows, while native listeners get the JSON value itself.
    const std::string payload_json = to_json_text(payload);
    for (auto& [label, window] : windows_) window->emit_to_pages(event, payload_json);
    notify_native_listeners(event, payload);
    return {};
}

// Reaches the pages of one window and, unlike emit, no native listeners.
Result<void> ShellCore::emit_to(const std::string& window_label, const std::string& event,
                                const nlohmann::json& payload) {
    if (!valid_event_name(event)) return make_error("invalid event name `" + shown_name(event) + "`");
    const auto it = windows_.find(window_label);
    if (it == windows_.end()) return make_error("no window labelled `" + shown_name(window_label) + "`");
    it->second->emit_to_pages(event, to_json_text(payload));
    return {};
}

void ShellCore::dispatch_run_event(RunEvent event) {
    for (auto& extension : builder_.extensions) {
        if (extension.on_event) extension.on_event(*this, event);
    }
    if (on_event_) on_event_(*this, event);
}

bool ShellCore::begin_exit_events(int code, bool restart) {
    if (exiting_) return false;
    // Set before the events go out, so a handler that asks for an exit again gets false and the
    // events are not sent twice. The code and restart flag are stored first too, so handlers
    // already see the final values.
    exiting_ = true;
    exit_code_ = code;
    restart_ = restart;
    dispatch_run_event(RunEvent::ExitRequested);
    dispatch_run_event(RunEvent::Exit);
    return true;
}

// Marking the exit as begun makes a later begin_exit_events return false, so no exit events
// follow.
void ShellCore::end_without_exit_events(int code) {
    exit_code_ = code;
    exiting_ = true;
}

}  // namespace fennic::shell
