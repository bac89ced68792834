/*
 * Maps permission set names to full shell command names and flattens chosen sets into one list of
 * allowed commands. The core sets are built from a fixed table; add_permission_sets merges an
 * application's own sets into a collection after checking them, and resolve_allow_list looks names
 * up in that collection. Declared sets therefore have to be added before the lists that use them
 * are resolved.
 */
#include "shell/allow_list.h"

#include <initializer_list>
#include <utility>

namespace fennic::shell {
namespace {

// Holds views only, which is fine for string literals, since they live as long as the program.
struct Group {
    std::string_view name;
    std::initializer_list<std::string_view> commands;
};

// The default set of each group of the shell: read-only queries and the
// few harmless actions a page of this program needs. Commands that create
// windows or move, resize or close them are in no set.
const Group kCoreGroups[] = {
    {"app",
     {"version", "identifier", "bundle_type", "shell_version", "register_listener", "remove_listener",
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

void add_group(std::vector<std::string>& out, const Group& group) {
    for (std::string_view command : group.commands) out.push_back(shell_command_name(group.name, command));
}

// Every group is stored twice: "core:event:default" gets the four event commands, and
// "core:default" collects those of all groups.
PermissionSets make_core_sets() {
    PermissionSets sets;
    // This reference is used while further sets are inserted, so the container must keep
    // references to its elements valid on insertion.
    auto& all = sets["core:default"];
    for (const auto& group : kCoreGroups) {
        add_group(sets["core:" + std::string(group.name) + ":default"], group);
        add_group(all, group);
    }
    return sets;
}

// "<group>:<set>": two or more parts of lower-case letters, digits, '-' and
// '_', joined by ':'.
bool valid_set_name(std::string_view name) {
    // `parts` counts the parts closed by a ':', and `part_length` is the length of the one being
    // read. "a:b" ends with 1 and 1 and passes; "a" has no closed part, "a:" ends on an empty one,
    // and ":b" fails at its first character.
    std::size_t parts = 0;
    std::size_t part_length = 0;
    for (const char c : name) {
        if (c == ':') {
            if (part_length == 0) return false;
            ++parts;
            part_length = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            ++part_length;
        } else {
            return false;
        }
    }
    return parts >= 1 && part_length > 0;
}

}  // namespace

// Group "window" and command "title" give "plugin:window|title", the form in which commands stand
// in the sets and the allow list.
std::string shell_command_name(std::string_view group, std::string_view command) {
    std::string name = "plugin:";
    name += group;
    name += '|';
    name += command;
    return name;
}

// Built on the first call and shared afterwards. It is const, so adding declared sets takes a
// copy.
const PermissionSets& core_permission_sets() {
    static const PermissionSets sets = make_core_sets();
    return sets;
}

Result<void> add_permission_sets(PermissionSets& known, const PermissionSets& declared) {
    for (const auto& [name, commands] : declared) {
        if (!valid_set_name(name)) return make_error("the permission set `" + name + "` is not named <group>:<set>");
        // insert would silently keep the old set under a repeated name, so the clash is reported
        // here.
        if (known.count(name) != 0) return make_error("the permission set `" + name + "` is declared already");
        // A capability that names a core set means the shell's own commands.
        if (name.starts_with("core:")) {
            return make_error("the permission set `" + name + "` is in the shell's group `core`");
        }
        for (const auto& command : commands) {
            if (!command.starts_with("plugin:")) {
                return make_error("the permission set `" + name + "` names `" + command +
                                  "`, which is not a shell command");
            }
        }
    }
    // Reached only when every declared set has passed, so an error leaves `known` unchanged.
    known.insert(declared.begin(), declared.end());
    return {};
}

// The result is the union of the named sets, and a command found in several appears once. No names
// give an empty list, and a single unknown name fails the whole call instead of being skipped.
Result<std::set<std::string>> resolve_allow_list(const std::vector<std::string>& sets, const PermissionSets& known) {
    std::set<std::string> allowed;
    for (const auto& set : sets) {
        const auto it = known.find(set);
        if (it == known.end()) return make_error("unknown permission set `" + set + "`");
        allowed.insert(it->second.begin(), it->second.end());
    }
    return allowed;
}

}  // namespace fennic::shell
