/*
 * Hands a path or URI to the desktop's default application through GIO, which launches by URI, so
 * a local path is converted first.
 */
#include "sys/open_with_default_handler.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

namespace fennic::sys {
namespace {

bool is_local_path(const std::string& target) {
    return !target.empty() && target.front() == '/' && target.find("://") == std::string::npos;
}

// Takes over the error and frees it, so callers must not use it afterwards; null gives a general
// text.
Error from_gerror(GError* error) {
    Error result = make_error(error != nullptr ? error->message : "Unknown error");
    g_clear_error(&error);
    return result;
}

}  // namespace

Result<void> open_with_default_handler(const std::string& target) {
    std::string uri = target;
    if (is_local_path(target)) {
        GError* error = nullptr;
        gchar* file_uri = g_filename_to_uri(target.c_str(), nullptr, &error);
        if (file_uri == nullptr) return from_gerror(error);
        uri = file_uri;
        g_free(file_uri);
    }

    // With a display, the launch carries it and a startup notification, so
    // the opened window can take the focus.
    GAppLaunchContext* context = nullptr;
    if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) {
        context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    }
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    // The context belongs to this function and is released before the result is looked at, so both
    // outcomes free it.
    if (context != nullptr) g_object_unref(context);
    if (!launched) return from_gerror(error);
    return {};
}

}  // namespace fennic::sys
