#pragma once
// A GTK window that opens where the user left it: the remembered geometry
// (shell/window_geometry.h) is put back before the window is first shown,
// and what the window then was is written back when it goes.
#include <gtk/gtk.h>

#include <filesystem>

namespace fennic::shell::gtk {

// Sizes and places the window from `file` (or at the default size where
// there is nothing to take back) and writes its geometry to `file` when the
// window is destroyed. Called before the window is first shown.
void remember_geometry(GtkWindow* window, const std::filesystem::path& file, int default_width, int default_height);

}  // namespace fennic::shell::gtk
