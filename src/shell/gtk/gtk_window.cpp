#include "shell/gtk/gtk_window.h"

#include <gdk/gdkx.h>

namespace fennic::shell::gtk {

Result<void> GtkShellWindow::unminimize() {
    gtk_window_deiconify(window_);
    return {};
}

Result<void> GtkShellWindow::show() {
    gtk_widget_show_all(GTK_WIDGET(window_));
    return {};
}

Result<void> GtkShellWindow::set_focus() {
    // Window managers that prevent focus stealing ignore a request without a
    // time, and there is no input event to take one from (the request comes
    // from another launch): ask the X server for its current time instead.
    guint32 time = gtk_get_current_event_time();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (time == GDK_CURRENT_TIME && gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window))
        time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window_, time);
    gtk_widget_grab_focus(pane_->widget());
    return {};
}

}  // namespace fennic::shell::gtk
