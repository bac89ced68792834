#include "shell/gtk/webkit/gtk_developer_tools.h"

namespace fennic::shell::gtk {
namespace {

// Taken before the page sees the key, so F12 opens the inspector whatever
// the page does with its keys.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    if (event->keyval != GDK_KEY_F12) return FALSE;
    webkit_web_inspector_show(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(widget)));
    return TRUE;
}

}  // namespace

void offer_developer_tools(WebKitWebView* view) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(view, "key-press-event", G_CALLBACK(&on_key_press), nullptr);
}

}  // namespace fennic::shell::gtk
