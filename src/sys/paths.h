#pragma once
// Where things live on this machine: the temporary directory, the folder of
// the running executable, the per-user data folders and the user's standard
// folders. Each call asks the system anew; nothing is cached.
// Implementations: Linux: sys/linux/paths.cpp; Windows: sys/win32/paths.cpp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fennic::sys {

// The user's temporary directory. On Linux: $TMPDIR when it is an absolute
// path, else /tmp. The directory is not checked for existence.
std::filesystem::path temp_dir();

// The folder that holds the running executable, links resolved.
std::optional<std::filesystem::path> executable_dir();

// The per-user local data folder (Linux: $XDG_DATA_HOME when absolute, else
// ~/.local/share) and the roaming data folder (Linux: $XDG_CONFIG_HOME when
// absolute, else ~/.config). Empty when no home folder can be found.
std::optional<std::filesystem::path> local_app_data_dir();
std::optional<std::filesystem::path> roaming_app_data_dir();

// The environment's own local-data variable (Windows: LOCALAPPDATA, Linux:
// XDG_DATA_HOME), only when it holds an absolute path.
std::optional<std::filesystem::path> local_app_data_env();

enum class UserFolder { Documents, Pictures, Videos, Desktop, Downloads };

// The user's standard folder (Linux: the XDG user directories), or nothing
// when it is not configured.
std::optional<std::filesystem::path> user_folder(UserFolder folder);

// A path as UTF-8 text for the page or another program; bytes that are not
// valid UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// UTF-8 text (from the page or another program) as a path. A plain
// std::string would be read in the ANSI code page on Windows, turning every
// non-ASCII character into another one.
inline std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The reverse for a path made from such text: its UTF-8 bytes unchanged.
inline std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace fennic::sys
