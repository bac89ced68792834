#pragma once
// The system's dialogs modal to a GTK window, for the GTK window shell.
#include <gtk/gtk.h>

#include <memory>

#include "sys/dialogs.h"

namespace fennic::sys::gtk {

std::unique_ptr<Dialogs> make_dialogs_modal_to(GtkWindow* parent);

}  // namespace fennic::sys::gtk
