#include "shell/gtk/webkit/gtk_permissions.h"

#include "shell/permissions.h"

namespace fennic::shell::gtk {
namespace {

PermissionKind kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        return webkit_user_media_permission_is_for_video_device(media) ? PermissionKind::Camera
                                                                       : PermissionKind::Microphone;
    }
    return PermissionKind::Other;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    const auto& home = *static_cast<const std::optional<Origin>*>(data);
    // WebKit names no requester for these requests: the judge is the
    // document that the view shows. Only notifications are ever allowed, and
    // only while that document is the program's own. That is enough because
    // WebKit refuses a notification request from a frame of another origin
    // itself, without asking here (the window tests hold it to that).
    const char* uri = webkit_web_view_get_uri(view);
    if (allow_permission(kind_of(request), uri != nullptr ? uri : "", home)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

void free_home(gpointer data, GClosure*) { delete static_cast<std::optional<Origin>*>(data); }

}  // namespace

void answer_permission_requests(WebKitWebView* view, const std::optional<Origin>& home) {
    g_signal_connect_data(view, "permission-request", G_CALLBACK(&on_permission_request),
                          new std::optional<Origin>(home), &free_home, GConnectFlags{});
}

}  // namespace fennic::shell::gtk
