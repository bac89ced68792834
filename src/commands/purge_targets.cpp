#include "commands/purge_targets.h"

#include <algorithm>
#include <string>

#include "commands/local_state.h"
#include "shell/app.h"
#include "sys/paths.h"

namespace fennic::commands {
namespace fs = std::filesystem;

namespace {

// The path's parts with the spellings that do not change the place removed:
// empty parts (from a trailing separator) and "." after the first part.
std::vector<fs::path> components(const fs::path& p) {
    std::vector<fs::path> parts;
    for (const fs::path& part : p) {
        if (part.empty()) continue;
        if (part == "." && !parts.empty()) continue;
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

PurgeFolders current_purge_folders(const shell::App& app) {
    PurgeFolders folders;
    folders.local_env = sys::local_app_data_env();
    folders.base = sys::local_app_data_dir();
    // With neither folder found, base stays empty and its four entries are skipped.
    if (!folders.base) folders.base = sys::roaming_app_data_dir();
    folders.app_local_data = app.app_local_data_dir();
    folders.app_data = app.app_data_dir();
    return folders;
}

std::vector<fs::path> purge_candidates(const PurgeFolders& folders, const PurgeNames& names) {
    std::vector<fs::path> candidates;
    if (folders.local_env) {
        for (const auto& folder : names.data_folders) candidates.push_back(*folders.local_env / folder);
    }
    if (folders.base) {
        for (const auto& folder : names.data_folders) {
            if (folder == names.storage_folder) candidates.push_back(*folders.base / folder / kStateFolderName);
            candidates.push_back(*folders.base / folder);
        }
    }
    if (folders.app_local_data) candidates.push_back(*folders.app_local_data);
    if (folders.app_data) candidates.push_back(*folders.app_data);
    return candidates;
}

// Compares text only: "/a/./b/" equals "/a/b", while links and ".." are not resolved.
bool same_target(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

std::vector<fs::path> purge_targets(const PurgeFolders& folders, const PurgeNames& names) {
    std::vector<fs::path> unique;
    for (fs::path& candidate : purge_candidates(folders, names)) {
        const bool seen = std::any_of(unique.begin(), unique.end(),
                                      [&](const fs::path& kept) { return same_target(kept, candidate); });
        if (!seen) unique.push_back(std::move(candidate));
    }
    return unique;
}

}  // namespace fennic::commands
