#pragma once
// The GTK file chooser of a program under test, found on the test's own X
// display and answered from the keyboard through xdotool (real key presses
// by the XTEST extension), as a person at the keyboard would answer it.
#include <optional>
#include <string>
#include <vector>

namespace fennic::test {

// The id of a mapped GTK file chooser dialog (save dialog or folder picker)
// on the display, if one is up.
std::optional<unsigned long> find_file_chooser(const std::string& display);

class FileChooserUser {
public:
    FileChooserUser(std::string display, unsigned long window) : display_(std::move(display)), window_(window) {}

    // Return: takes what the dialog shows (the proposed name in the shown
    // folder, or the folder whose path was typed).
    bool accept() const;
    // Replaces the whole name field with `name`, then Return.
    bool type_name_and_accept(const std::string& name) const;
    // Ctrl+L opens the location field, which takes the typed full path;
    // then Return. (A "/" typed into the file list opens the field too, but
    // the first keys after it can be lost while the field comes up.)
    bool type_location_and_accept(const std::string& path) const;
    // Escape: the dialog's cancel.
    bool cancel() const;

    // The dialog's own question before it replaces an existing file (a
    // message dialog over the chooser), if it is up.
    std::optional<unsigned long> overwrite_question() const;
    // Answers that question with its Replace button (the button's
    // mnemonic, Alt+R).
    bool replace(unsigned long question) const;
    // Answers it with its Cancel button (Escape): back to the chooser.
    bool keep(unsigned long question) const;

private:
    // Gives the dialog the keyboard focus (no window manager runs on the
    // test's display to do it), then runs each xdotool command in turn.
    bool keys(const std::vector<std::vector<std::string>>& commands) const;
    bool keys_to(unsigned long window, const std::vector<std::vector<std::string>>& commands) const;

    std::string display_;
    unsigned long window_;
};

}  // namespace fennic::test
