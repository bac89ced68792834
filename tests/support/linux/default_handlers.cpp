/*
 * Builds a desktop setup in a folder and reads back what its recorder script was started with. The
 * script and recorded_launches share a file format: a line with the argument count, then each
 * argument ended by NUL. A record gets its .done name only when it is complete, so launches may be
 * read while others are still being written.
 */
#include "support/linux/default_handlers.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fennic::test {
namespace fs = std::filesystem;

EnvList private_desktop(const fs::path& dir, bool register_recorder) {
    for (const char* sub : {"data/applications", "config", "sysdata", "sysconfig", "received"}) {
        fs::create_directories(dir / sub);
    }
    if (register_recorder) {
        const fs::path recorder = dir / "recorder.sh";
        // The arguments are written to a .part file that is renamed afterwards, so a reader never
        // meets half a record under the .done name.
        write_file(recorder,
                   "#!/bin/sh\n"
                   "out=$(mktemp '" + (dir / "received").string() + "/launch.XXXXXX')\n"
                   "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }"
                   " > \"$out.part\" && mv \"$out.part\" \"$out.done\" && rm -f \"$out\"\n");
        fs::permissions(recorder, fs::perms::owner_all);
        // The field code decides what the script receives: %f passes a local path, %u an address.
        // The mime argument may hold several types separated by semicolons; the last semicolon is
        // added here.
        const auto entry = [&](const char* name, const char* field, const char* mime) {
            write_file(dir / "data/applications" / name,
                       std::string("[Desktop Entry]\nType=Application\nName=Fennic recorder\n") +
                           "Exec=" + recorder.string() + " " + field + "\nMimeType=" + mime + ";\nNoDisplay=true\n");
        };
        entry("fennic-folder-recorder.desktop", "%f", "inode/directory");
        entry("fennic-url-recorder.desktop", "%u", "x-scheme-handler/https;x-scheme-handler/http");
        write_file(dir / "config/mimeapps.list",
                   "[Default Applications]\n"
                   "inode/directory=fennic-folder-recorder.desktop\n"
                   "x-scheme-handler/https=fennic-url-recorder.desktop\n"
                   "x-scheme-handler/http=fennic-url-recorder.desktop\n");
    }
    // The web engine's processes need the machine's settings schemas, which
    // are otherwise found through XDG_DATA_DIRS; they register no handlers.
    return {{"XDG_DATA_DIRS", (dir / "sysdata").string()},
            {"XDG_CONFIG_DIRS", (dir / "sysconfig").string()},
            {"XDG_CURRENT_DESKTOP", ""},
            {"GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas"}};
}

std::vector<std::vector<std::string>> recorded_launches(const fs::path& dir) {
    std::vector<std::vector<std::string>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir / "received", ec)) {
        // Skips the empty mktemp file and the .part file of a launch still in progress.
        if (entry.path().extension() != ".done") continue;
        const std::string text = read_file(entry.path());
        const auto newline = text.find('\n');
        std::vector<std::string> args;
        // Splitting at NUL keeps spaces and newlines inside arguments. For "2\na\0b\0" the newline
        // is at 1, so "a" is cut from 2 to 3 and "b" from 4 to 5.
        for (std::size_t start = newline + 1, end; (end = text.find('\0', start)) != std::string::npos;
             start = end + 1) {
            args.push_back(text.substr(start, end - start));
        }
        // A count that does not match fails the test but does not stop it; the record is still
        // returned.
        EXPECT_EQ(text.substr(0, newline), std::to_string(args.size())) << entry.path();
        found.push_back(std::move(args));
    }
    // Folder iteration has no fixed order, so sorting makes the result comparable.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace fennic::test
