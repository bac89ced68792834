/*
 * Works out which folders a purge removes: the known roots are looked up, expanded into an ordered
 * candidate list and reduced to distinct places. The steps after the lookup work on path text
 * alone and do not touch the disk. A root that could not be found shortens the list and is not an
 * error.
 */
#include "commands/purge_targets.h"

#include <algorithm>
#include <string>

#include "commands/local_state.h"
#include "shell/app.h"
#include "sys/paths.h"

namespace fennic::commands {
namespace fs = std::filesystem;

namespace {

constexpr const char* kOtherDataFolder = "Quenmar-Dalo";
constexpr const char* kLegacyStorageFolder = "Pellor Vant Ressik";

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

std::vector<fs::path> purge_candidates(const PurgeFolders& folders) {
    std::vector<fs::path> candidates;
    if (folders.local_env) {
        const fs::path& l = *folders.local_env;
        candidates.push_back(l / kOtherDataFolder);
        candidates.push_back(l / kStorageFolderName);
        candidates.push_back(l / kLegacyStorageFolder);
    }
    if (folders.base) {
        const fs::path& b = *folders.base;
        candidates.push_back(b / kOtherDataFolder);
        // Within this group the inner folder comes ahead of the one that holds it; deleting in
        // list order would otherwise take it away with its parent.
        candidates.push_back(b / kStorageFolderName / kStateFolderName);
        candidates.push_back(b / kStorageFolderName);
        candidates.push_back(b / kLegacyStorageFolder);
    }
    if (folders.app_local_data) candidates.push_back(*folders.app_local_data);
    if (folders.app_data) candidates.push_back(*folders.app_data);
    return candidates;
}

// Compares text only: "/a/./b/" equals "/a/b", while links and ".." are not resolved.
bool same_target(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

// Keeps the first of equal entries, so the order of the list holds. When L and B are the same
// folder, B's three repeats drop out of the nine candidates and six remain, provided the app
// folders differ from the rest and from each other.
std::vector<fs::path> purge_targets(const PurgeFolders& folders) {
    std::vector<fs::path> unique;
    for (fs::path& candidate : purge_candidates(folders)) {
        const bool seen = std::any_of(unique.begin(), unique.end(),
                                      [&](const fs::path& kept) { return same_target(kept, candidate); });
        if (!seen) unique.push_back(std::move(candidate));
    }
    return unique;
}

}  // namespace fennic::commands
