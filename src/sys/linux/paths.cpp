#include "sys/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include "common/text.h"
#include "sys/linux/proc_files.h"

namespace fennic::sys {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr &&
                                               pw->pw_dir[0] == '/') {
        return fs::path(pw->pw_dir);
    }
    return std::nullopt;
}

const char* user_dirs_key(UserFolder folder) {
    switch (folder) {
        case UserFolder::Documents: return "XDG_DOCUMENTS_DIR";
        case UserFolder::Pictures: return "XDG_PICTURES_DIR";
        case UserFolder::Videos: return "XDG_VIDEOS_DIR";
        case UserFolder::Desktop: return "XDG_DESKTOP_DIR";
        case UserFolder::Downloads: return "XDG_DOWNLOAD_DIR";
    }
    return "";
}

// Reads one entry of user-dirs.dirs: KEY="$HOME/Name" or KEY="/abs/path".
// The file is written by xdg-user-dirs-update in this shell-like form only.
std::optional<fs::path> read_user_dirs_entry(const fs::path& file, std::string_view key,
                                             const fs::path& home) {
    std::ifstream in(file);
    std::string line;
    std::optional<fs::path> found;
    while (std::getline(in, line)) {
        std::string_view rest(line);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (rest.substr(0, key.size()) != key) continue;
        rest.remove_prefix(key.size());
        if (rest.size() < 3 || rest[0] != '=' || rest[1] != '"') continue;
        rest.remove_prefix(2);
        const auto end = rest.find('"');
        if (end == std::string_view::npos) continue;
        std::string value;
        for (std::size_t i = 0; i < end; ++i) {
            if (rest[i] == '\\' && i + 1 < end) ++i;
            value += rest[i];
        }
        if (value.rfind("$HOME", 0) == 0) {
            std::string tail = value.substr(5);
            while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
            // "$HOME/" alone means the folder is disabled.
            found = tail.empty() ? std::nullopt : std::optional<fs::path>(home / tail);
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(value);
        }
    }
    return found;
}

}  // namespace

fs::path temp_dir() {
    if (auto tmp = absolute_env("TMPDIR")) return *tmp;
    return fs::path("/tmp");
}

std::optional<fs::path> executable_dir() {
    const auto link = proc::executable();
    if (!link) return std::nullopt;
    fs::path exe = *link;
    std::error_code ec;
    fs::path resolved = fs::canonical(exe, ec);
    if (!ec) exe = resolved;
    if (!exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::optional<fs::path> local_app_data_dir() {
    if (auto dir = absolute_env("XDG_DATA_HOME")) return dir;
    if (auto home = home_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> roaming_app_data_dir() {
    if (auto dir = absolute_env("XDG_CONFIG_HOME")) return dir;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

std::optional<fs::path> local_app_data_env() { return absolute_env("XDG_DATA_HOME"); }

std::optional<fs::path> user_folder(UserFolder folder) {
    const auto home = home_dir();
    const auto config = roaming_app_data_dir();
    if (!home || !config) return std::nullopt;
    return read_user_dirs_entry(*config / "user-dirs.dirs", user_dirs_key(folder), *home);
}

std::string path_to_text(const fs::path& path) { return to_valid_utf8(path.native()); }

}  // namespace fennic::sys
