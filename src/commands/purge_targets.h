#pragma once
// The folders that purging the application's local data deletes, in the
// order in which they are deleted and handed on.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fennic::shell {
class App;
}

namespace fennic::commands {

struct PurgeFolders {
    // The environment's own local-data variable, only when absolute
    // (Windows: LOCALAPPDATA, Linux: XDG_DATA_HOME).
    std::optional<std::filesystem::path> local_env;
    // The local data folder, or the roaming one when that cannot be resolved.
    std::optional<std::filesystem::path> base;
    // The window shell's per-application folders, named after the identifier.
    std::optional<std::filesystem::path> app_local_data;
    std::optional<std::filesystem::path> app_data;
};

// The folders as this process sees them now.
PurgeFolders current_purge_folders(const shell::App& app);

// The app's folders under local data that a purge deletes (its names), in
// order; the storage folder is one of them.
struct PurgeNames {
    std::vector<std::string> data_folders;
    std::string storage_folder;
};

// Every candidate, in order: each data folder under L; each under B, the
// storage folder's state folder just before the storage folder; the app
// local-data folder, the app data folder. Entries of a folder that is absent
// are left out. For the demo: L/Quenmar-Dalo, L/Pellor-Vant-Ressik,
// L/Pellor Vant Ressik, B/Quenmar-Dalo, B/Pellor-Vant-Ressik/state,
// B/Pellor-Vant-Ressik, B/Pellor Vant Ressik, then the two app folders.
std::vector<std::filesystem::path> purge_candidates(const PurgeFolders& folders, const PurgeNames& names);

// Whether two paths name the same place component by component: repeated
// and trailing separators and "." components make no difference.
bool same_target(const std::filesystem::path& a, const std::filesystem::path& b);

// The candidates with later duplicates dropped.
std::vector<std::filesystem::path> purge_targets(const PurgeFolders& folders, const PurgeNames& names);

}  // namespace fennic::commands
