/*
 * Expands the permission set names of a capability into the full names of the commands a page may
 * call. The tables hold short names by group; permission_set_commands picks the groups behind one
 * set name, add_group spells their commands out through shell_command_name, and resolve_allow_list
 * merges several sets. Bridge::create keeps the result, and Bridge::run looks up each shell
 * command there by its whole name, so one spelling must hold throughout.
 */
#include "shell/allow_list.h"

#include <initializer_list>
#include <utility>

namespace fennic::shell {
namespace {

// Owns nothing: the views point at literals and the list at an array that lives as long as the
// constant it initializes. A copy of a Group does not extend that array's life.
struct Group {
    std::string_view name;
    std::initializer_list<std::string_view> commands;
};

// The default set of each group of the shell: read-only queries and the
// few harmless actions a page of this program needs. Commands that create
// windows or move, resize or close them are in no set.
const Group kCoreGroups[] = {
    {"app",
     {"version", "name", "identifier", "bundle_type", "shell_version", "register_listener", "remove_listener",
      "supports_multiple_windows"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
      "is_checked", "set_checked", "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
    {"window",
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title",
      "theme", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
      "cursor_position", "inner_bounds", "outer_bounds", "toggle_maximize"}},
};

const Group kProcessDefault{"process", {"exit", "restart"}};
const Group kUpdaterDefault{"updater", {"check", "download", "install", "download_and_install"}};

// Appends without looking for duplicates; the std::set in resolve_allow_list drops them when sets
// overlap, as "core:default" and "core:menu:default" do.
void add_group(std::vector<std::string>& out, const Group& group) {
    for (std::string_view command : group.commands) out.push_back(shell_command_name(group.name, command));
}

}  // namespace

std::string shell_command_name(std::string_view group, std::string_view command) {
    std::string name = "plugin:";
    name += group;
    name += '|';
    name += command;
    return name;
}

// Set names are matched whole and case-sensitively. "core:resources:default", for example, fits
// the group "resources" and gives the single entry "plugin:resources|close".
Result<std::vector<std::string>> permission_set_commands(std::string_view set) {
    std::vector<std::string> commands;
    if (set == "core:default") {
        for (const auto& group : kCoreGroups) add_group(commands, group);
        return commands;
    }
    for (const auto& group : kCoreGroups) {
        if (set == "core:" + std::string(group.name) + ":default") {
            add_group(commands, group);
            return commands;
        }
    }
    // The process and updater sets stand outside kCoreGroups, so "core:default" does not let a
    // page exit the program or install an update; the capability has to name these sets itself.
    if (set == "process:default") {
        add_group(commands, kProcessDefault);
        return commands;
    }
    if (set == "updater:default") {
        add_group(commands, kUpdaterDefault);
        return commands;
    }
    return make_error("unknown permission set `" + std::string(set) + "`");
}

Result<std::set<std::string>> resolve_allow_list(const std::vector<std::string>& sets) {
    std::set<std::string> allowed;
    // The first unknown set ends the whole resolution, so a caller never gets a partial list. No
    // sets at all give an empty list, under which Bridge::run refuses every shell command.
    for (const auto& set : sets) {
        FENNIC_TRY(commands, permission_set_commands(set));
        allowed.insert(commands->begin(), commands->end());
    }
    return allowed;
}

}  // namespace fennic::shell
