#pragma once
// The shell commands a page may call, resolved from the permission sets of
// the capability. Shell commands are named "plugin:<group>|<command>" on the
// bridge.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace fennic::shell {

// "plugin:" + group + "|" + command.
std::string shell_command_name(std::string_view group, std::string_view command);

// The commands of one permission set, or an error for a set the shell does
// not know. "core:default" is the union of the default sets of the shell's
// own groups (app, event, image, menu, path, resources, tray, webview,
// window).
Result<std::vector<std::string>> permission_set_commands(std::string_view set);

// The union of the sets, or an error naming the first unknown set.
Result<std::set<std::string>> resolve_allow_list(const std::vector<std::string>& sets);

}  // namespace fennic::shell
