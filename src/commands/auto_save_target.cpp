/*
 * Checks a folder and a file name given as text, then splits them into what is needed to write the
 * file. The checks come first and the first one that fails supplies the reason in the error. Only
 * a name that passes them is split again, this time by the system's own path rules, into
 * sub-folders and the file's own name.
 */
#include "commands/auto_save_target.h"

#include <string_view>

#include "sys/paths.h"

namespace fennic::commands {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Empty parts are kept: "a//b" gives "a", "" and "b", and "a/" gives "a" and "". The loop runs one
// step past the end to push the last part, so the result has at least one. The parts are views
// into name and must not outlive it.
std::vector<std::string_view> split_parts(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || is_separator(name[i])) {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

Error refused(const std::string& filename, const char* reason) {
    return make_error("Invalid file name: " + filename + " (" + reason + ")");
}

Error refused_folder(const std::string& folder, const char* reason) {
    return make_error("Invalid folder: " + folder + " (" + reason + ")");
}

}  // namespace

Result<AutoSaveTarget> auto_save_target(const std::string& folder, const std::string& filename) {
    if (folder.empty()) return refused_folder(folder, "no folder was given");
    if (folder.find('\0') != std::string::npos) return refused_folder(folder, "it contains a NUL character");
    if (!sys::path_from_text(folder).is_absolute()) {
        return refused_folder(folder, "it is relative instead of a full path");
    }
    if (filename.find('\0') != std::string::npos) return refused(filename, "it contains a NUL character");
    if (filename.empty()) return refused(filename, "it names no file");
    if (is_separator(filename.front())) {
        return refused(filename, "it starts at a root instead of inside the folder");
    }
    if (filename.size() >= 2 && is_ascii_letter(filename[0]) && filename[1] == ':') {
        return refused(filename, "it names a drive instead of a place inside the folder");
    }
    const auto parts = split_parts(filename);
    for (const auto part : parts) {
        // Only a whole part counts: "a..b" passes, while "a/../b" is refused although it would end
        // up inside the folder.
        if (part == "..") return refused(filename, "a '..' part leads out of the folder");
    }
    if (parts.back().empty() || parts.back() == ".") return refused(filename, "it names no file");

    AutoSaveTarget target;
    target.folder = sys::path_from_text(folder);
    // The parts as this system separates them; empty and "." parts name the
    // folder they are in.
    for (const auto& part : sys::path_from_text(filename)) {
        const std::string text = sys::path_utf8(part);
        if (!text.empty() && text != "." && text != "/") target.folders.push_back(text);
    }
    // The checks above ensure a last part that names something, so the list is not empty here.
    // "a/./b.txt" leaves "a" and "b.txt": the name is "b.txt" and "a" stays as the folder.
    target.name = target.folders.back();
    target.folders.pop_back();

    // Joined with this system's own separator (a backslash on Windows)
    // unless the folder already ends with one.
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    std::string path = folder;
    if (path.back() != '/' && path.back() != separator) path += separator;
    // The name goes in as written, so a "." part dropped from folders is still in path.
    path += filename;
    target.path = sys::path_from_text(path);
    return target;
}

}  // namespace fennic::commands
