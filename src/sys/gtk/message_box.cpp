/*
 * Shows an error in a modal GTK box until the user closes it, or prints it to stderr when GTK
 * cannot be initialised.
 */
#include "sys/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace fennic::sys {

void show_error_box(const std::string& title, const std::string& text) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
        return;
    }
    // The text is passed through "%s" so that a "%" in it is not read as a format directive.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace fennic::sys
