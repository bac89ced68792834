/*
 * Builds a download folder with the XDG and GTK 3 settings that go with it, and lists environment
 * variables for running a save dialog.
 */
#include "support/gtk/downloads_folder.h"

#include "support/temp_dir.h"

namespace fennic::test {

namespace fs = std::filesystem;

fs::path make_downloads_folder(const fs::path& home, const fs::path& config_home, const std::string& name) {
    const fs::path folder = home / name;
    fs::create_directories(folder);
    fs::create_directories(config_home / "gtk-3.0");
    // $HOME stays literal in the file, so the entry matches the new folder only where HOME is
    // `home`.
    write_file(config_home / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/" + name + "\"\n");
    write_file(config_home / "gtk-3.0/settings.ini", "[Settings]\ngtk-recent-files-enabled=false\n");
    return folder;
}

EnvList save_dialog_environment() {
    return {{"GSETTINGS_BACKEND", "memory"}, {"NO_AT_BRIDGE", "1"}, {"LC_ALL", "C"}, {"LANGUAGE", ""}};
}

}  // namespace fennic::test
