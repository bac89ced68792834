// What the shell takes from its extensions besides their steps: the names of
// their commands and the permission sets they bring.
#include "shell/application.h"

namespace fennic::shell {

std::vector<std::string> Extension::command_names() const {
    std::vector<std::string> names;
    names.reserve(commands.size());
    for (const auto& entry : commands) names.push_back(entry.first);
    return names;
}

Result<PermissionSets> known_permission_sets(const std::vector<Extension>& extensions) {
    PermissionSets known = core_permission_sets();
    for (const auto& extension : extensions) {
        if (auto added = add_permission_sets(known, extension.permission_sets); !added) {
            return make_error(extension.name + ": " + added.error());
        }
    }
    return known;
}

}  // namespace fennic::shell
