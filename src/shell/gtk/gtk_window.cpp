#include "shell/gtk/gtk_window.h"

#include <gdk/gdkx.h>

#include "shell/notice_page.h"
#include "sys/gtk/dialogs.h"
#include "sys/startup_trace.h"

namespace fennic::shell::gtk {

Result<void> GtkShellWindow::unminimize() {
    gtk_window_deiconify(window_);
    return {};
}

void GtkShellWindow::load_and_show(const std::string& url, std::chrono::milliseconds at_latest,
                                   std::function<void()> on_loaded) {
    // The pane, and with it the callbacks, goes with this window.
    pane_->load(url, [this] { show_first_time(); }, std::move(on_loaded));
    if (!shown_ && !show_deadline_.active()) {
        show_deadline_ = loop_.after(at_latest, sys::LoopPriority::Default, [this] { show_first_time(); });
    }
}

void GtkShellWindow::show_first_time() {
    show_deadline_.reset();
    if (shown_) return;
    shown_ = true;
    gtk_widget_show_all(GTK_WIDGET(window_));
    sys::trace_startup("window-shown");
}

std::unique_ptr<sys::Dialogs> GtkShellWindow::dialogs() const { return sys::gtk::make_dialogs_modal_to(window_); }

Result<void> GtkShellWindow::show() {
    shown_ = true;
    gtk_widget_show_all(GTK_WIDGET(window_));
    return {};
}

Result<void> GtkShellWindow::show_notice(ShellNotice notice) {
    pane_->show_notice(notice_document(notice), std::move(notice.on_button));
    show_first_time();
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
