// The save dialog and the folder picker on GTK: GtkFileChooserNative, which
// is the desktop portal's dialog inside a sandbox and GTK's own chooser
// elsewhere, run modally on the calling (main) thread.
#include "sys/gtk/dialogs.h"

#include <gtk/gtk.h>

#include <system_error>

namespace fennic::sys {
namespace fs = std::filesystem;

namespace {

// Runs the chooser and takes the chosen local path, if any. Non-local
// choices (a remote location in the sidebar) have no file name: nothing.
std::optional<fs::path> run_chooser(GtkFileChooserNative* native) {
    std::optional<fs::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)); name != nullptr) {
            chosen = fs::path(name);
            g_free(name);
        }
    }
    g_object_unref(native);
    return chosen;
}

class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}

    std::optional<fs::path> choose_save_path(const SaveDialogRequest& request) override {
        if (gdk_display_get_default() == nullptr) return std::nullopt;
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            nullptr, parent_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (request.start_folder) {
            // A folder the chooser cannot open is left out rather than shown
            // as an error.
            std::error_code ec;
            const fs::path folder = fs::absolute(*request.start_folder, ec);
            if (!ec && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
                gtk_file_chooser_set_current_folder(chooser, folder.c_str());
            }
        }
        gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
        return run_chooser(native);
    }

    std::optional<fs::path> choose_folder() override {
        if (gdk_display_get_default() == nullptr) return std::nullopt;
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            nullptr, parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        return run_chooser(native);
    }

private:
    GtkWindow* parent_;
};

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs() { return std::make_unique<GtkDialogs>(nullptr); }

std::unique_ptr<Dialogs> gtk::make_dialogs_modal_to(GtkWindow* parent) { return std::make_unique<GtkDialogs>(parent); }

}  // namespace fennic::sys
