#include "shell/permissions.h"

namespace fennic::shell {

bool allow_permission(PermissionKind kind, std::string_view requester, const std::optional<Origin>& home) {
    if (kind != PermissionKind::Notifications || !home) return false;
    const auto origin_text = origin_of_address(requester);
    if (!origin_text) return false;
    const auto origin = parse_origin(*origin_text);
    return origin && origin->scheme == home->scheme && origin->host == home->host && origin->port == home->port;
}

}  // namespace fennic::shell
