/*
 * Restores a GTK window's saved geometry and keeps track of it until the window is destroyed. One
 * heap-allocated record is shared by three signal handlers: configure and state events update it,
 * and the destroy handler saves it. The maximised, minimised and full-screen flags decide whether
 * a reported size may replace the remembered normal one, so they must be current before any
 * geometry is noted.
 */
#include "shell/gtk/window_memory.h"

#include <vector>

#include "shell/window_geometry.h"

namespace fennic::shell::gtk {
namespace {

struct Memory {
    std::filesystem::path file;
    // The window's last geometry while neither maximised nor minimised,
    // which is what it returns to when unmaximised; and whether it is
    // maximised now.
    WindowGeometry normal;
    bool known = false;
    bool maximized = false;
    bool away = false;  // minimised or full screen: its size says nothing
};

std::vector<ScreenArea> monitors_of(GtkWindow* window) {
    std::vector<ScreenArea> areas;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    auto add = [&areas](GdkMonitor* monitor) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        areas.push_back(ScreenArea{area.x, area.y, area.width, area.height});
    };
    // The primary monitor goes first in the list. When there is none, the pointer is null and the
    // loop below adds each monitor in display order.
    if (primary != nullptr) add(primary);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor != primary) add(monitor);
    }
    return areas;
}

void note_geometry(GtkWindow* window, Memory& memory) {
    // Keeps the last normal geometry intact: a window at 800x600 that is then maximised still has
    // 800x600 here to return to.
    if (memory.maximized || memory.away) return;
    gtk_window_get_position(window, &memory.normal.x, &memory.normal.y);
    gtk_window_get_size(window, &memory.normal.width, &memory.normal.height);
    memory.known = true;
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    note_geometry(GTK_WINDOW(widget), *static_cast<Memory*>(data));
    // FALSE lets the event go on to GTK's own handling.
    return FALSE;
}

gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto& memory = *static_cast<Memory*>(data);
    memory.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    memory.away = (event->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
    // Runs after both flags are updated, so entering a maximised state records nothing, and
    // returning to the normal state records again at once.
    note_geometry(GTK_WINDOW(widget), memory);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& memory = *static_cast<Memory*>(data);
    // Without a normal geometry ever noted there is nothing worth saving, and the file stays as it
    // was.
    if (!memory.known) return;
    WindowGeometry geometry = memory.normal;
    geometry.maximized = memory.maximized;
    // Nobody to tell: the window is going, and the next start falls back to
    // the defaults.
    (void)save_window_geometry(memory.file, geometry);
}

void forget(gpointer data, GClosure*) { delete static_cast<Memory*>(data); }

}  // namespace

void remember_geometry(GtkWindow* window, const std::filesystem::path& file, int default_width, int default_height) {
    const auto saved = load_window_geometry(file);
    const WindowPlacement placement = place_window(saved, monitors_of(window), default_width, default_height);
    gtk_window_set_default_size(window, placement.width, placement.height);
    // The window is moved only when both coordinates are present; otherwise its position is left
    // to the window manager.
    if (placement.x && placement.y) gtk_window_move(window, *placement.x, *placement.y);
    if (placement.maximized) gtk_window_maximize(window);

    auto* memory = new Memory{file, {}, false, false, false};
    g_signal_connect(window, "configure-event", G_CALLBACK(&on_configure), memory);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&on_state), memory);
    // This connection owns the record: `forget` deletes it when the closure is released, while the
    // other two handlers only borrow the pointer.
    g_signal_connect_data(window, "destroy", G_CALLBACK(&on_destroy), memory, &forget, GConnectFlags{});
}

}  // namespace fennic::shell::gtk
