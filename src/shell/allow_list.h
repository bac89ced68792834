#pragma once
// The shell commands a page may call, resolved from the permission sets that
// the capability names. Shell commands are named "plugin:<group>|<command>"
// on the bridge. The shell declares the sets of its own groups; every
// extension declares the sets of the commands it brings.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace fennic::shell {

// "plugin:" + group + "|" + command.
std::string shell_command_name(std::string_view group, std::string_view command);

// Permission sets by name ("<group>:<set>", e.g. "process:default"), each
// the bridge names of the commands it allows.
using PermissionSets = std::map<std::string, std::vector<std::string>, std::less<>>;

// The shell's own sets: "core:<group>:default" for each of its groups (app,
// event, image, menu, path, resources, tray, webview, window) and
// "core:default", the union of them.
const PermissionSets& core_permission_sets();

// Adds the sets one extension declares to `known`. Refused, with nothing
// added: a name not of the form "<group>:<set>", a name already known (the
// shell's own or another extension's: a set means one thing), a new name in
// the shell's group "core", or a command that is not a shell command (the
// program's own commands are in no set).
Result<void> add_permission_sets(PermissionSets& known, const PermissionSets& declared);

// The union of the named sets, or an error naming the first set that
// nobody declared.
Result<std::set<std::string>> resolve_allow_list(const std::vector<std::string>& sets, const PermissionSets& known);

}  // namespace fennic::shell
