#pragma once
// The folders that purging the application's local data deletes, in the
// order in which they are deleted and handed on.
#include <filesystem>
#include <optional>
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

// Every candidate, in order: L/Quenmar-Dalo, L/Pellor-Vant-Ressik,
// L/Pellor Vant Ressik, B/Quenmar-Dalo, B/Pellor-Vant-Ressik/state,
// B/Pellor-Vant-Ressik, B/Pellor Vant Ressik, the app local-data folder, the
// app data folder; entries of a folder that is absent are left out.
std::vector<std::filesystem::path> purge_candidates(const PurgeFolders& folders);

// Whether two paths name the same place component by component: repeated
// and trailing separators and "." components make no difference.
bool same_target(const std::filesystem::path& a, const std::filesystem::path& b);

// The candidates with later duplicates dropped.
std::vector<std::filesystem::path> purge_targets(const PurgeFolders& folders);

}  // namespace fennic::commands
