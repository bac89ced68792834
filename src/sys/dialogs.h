#pragma once
// The system's save dialog and folder picker. Both are modal: they hold the
// calling thread (the event-loop thread) until the user closes them.
// Implementations: Linux: sys/gtk/dialogs.cpp; Windows: sys/win32/dialogs.cpp.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fennic::sys {

struct SaveDialogRequest {
    // The folder the dialog opens in; absent: wherever the system opens it.
    // A folder that the dialog cannot open is ignored.
    std::optional<std::filesystem::path> start_folder;
    // The file name proposed in the dialog's name field.
    std::string proposed_name;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Asks where to save a file; the chosen full path, or nothing when the
    // user cancels or the dialog cannot be shown. The dialog itself asks
    // before an existing file is chosen.
    virtual std::optional<std::filesystem::path> choose_save_path(const SaveDialogRequest& request) = 0;

    // Lets the user pick a folder; its full path, or nothing when the user
    // cancels, the picker cannot be shown or the choice is not a local folder.
    virtual std::optional<std::filesystem::path> choose_folder() = 0;
};

// The system's dialogs with no owner window. On Linux they need GTK to have
// been initialised with a display; without one every dialog reports nothing
// chosen. Dialogs modal to a window come from that window
// (shell::Window::dialogs), whose backend knows its own window object.
std::unique_ptr<Dialogs> make_system_dialogs();

}  // namespace fennic::sys
