#pragma once
// What a page may have of the powers a web engine asks the user about. The
// program's own pages may show notifications, which appear as the system's;
// nothing else is granted to anyone: a desktop program's window has no user
// standing by to judge a camera, microphone or location request, and no
// page needs one.
#include <optional>
#include <string_view>

#include "shell/origin.h"

namespace fennic::shell {

enum class PermissionKind {
    Notifications,
    Geolocation,
    Camera,
    Microphone,
    // Every other request an engine raises (sensors, clipboard reading,
    // device access, storage access, pointer lock, ...).
    Other,
};

// `requester` is the address (or origin) of the document that asks, as the
// engine reports it; `home` is the origin of the program's own server, if
// the window has one.
bool allow_permission(PermissionKind kind, std::string_view requester, const std::optional<Origin>& home);

}  // namespace fennic::shell
