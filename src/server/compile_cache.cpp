#include "server/compile_cache.h"

#include <system_error>

#include "sys/paths.h"

namespace fennic::server {
namespace fs = std::filesystem;

fs::path compile_cache_folder(const fs::path& app_local_data) { return app_local_data / kCompileCacheFolderName; }

std::optional<fs::path> prepare_compile_cache(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (fs::create_directory(folder, ec)) {
        // What Node keeps there is code this program runs: nobody else may
        // write it, nor read it.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

std::optional<fs::path> find_compile_cache_preload(const fs::path& node) {
    const fs::path preload = node.parent_path() / kCompileCachePreloadName;
    std::error_code ec;
    if (!fs::is_regular_file(preload, ec)) return std::nullopt;
    return preload;
}

std::vector<std::string> compile_cache_arguments(const std::optional<fs::path>& preload) {
    if (!preload) return {};
    return {"--require", sys::path_to_text(*preload)};
}

}  // namespace fennic::server
