#pragma once
// The user's Downloads folder of a program under test, named in the user's
// user-dirs.dirs as a desktop session names it, and what else the GTK save
// dialog reads, set so that a test answers the dialog from the keyboard the
// same way every time: no recent files (the dialog opens on the folder it is
// given), settings in memory, no accessibility bus, untranslated labels.
#include <filesystem>
#include <string>

#include "support/linux/processes.h"

namespace fennic::test {

// Creates `home`/`name` and names it the Downloads folder in
// `config_home`/user-dirs.dirs (as "$HOME/name"), with GTK's settings in
// `config_home`/gtk-3.0; gives the folder.
std::filesystem::path make_downloads_folder(const std::filesystem::path& home,
                                            const std::filesystem::path& config_home, const std::string& name);

// The environment the dialog needs besides HOME and XDG_CONFIG_HOME, which
// must name the folders given above.
EnvList save_dialog_environment();

}  // namespace fennic::test
