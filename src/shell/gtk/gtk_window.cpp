#include "shell/gtk/gtk_window.h"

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
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
}

}  // namespace fennic::shell::gtk
