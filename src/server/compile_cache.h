#pragma once
// Node's compile cache for the embedded server. Node keeps the code it
// compiled from the server's scripts in a folder of the application's local
// data, so the next start of the same runtime skips most of the compiling.
// Node only writes it when it exits by itself, which the server never does
// (it is killed), so a small preload shipped beside the runtime writes it
// while the server runs.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fennic::server {

inline constexpr const char* kCompileCacheFolderName = "node-compile-cache";
inline constexpr const char* kCompileCachePreloadName = "flush-compile-cache.cjs";

// The cache folder inside the application's local-data folder.
std::filesystem::path compile_cache_folder(const std::filesystem::path& app_local_data);

// The folder, made (owner only) with its parents when missing. Nothing when
// it is not a folder and cannot be made one: the server then starts without
// a cache. Whatever the folder holds is never a reason to fail, since Node
// passes over entries it cannot read or that belong to other code.
std::optional<std::filesystem::path> prepare_compile_cache(const std::filesystem::path& folder);

// The preload beside the runtime, when the bundle has one.
std::optional<std::filesystem::path> find_compile_cache_preload(const std::filesystem::path& node);

// Node's arguments before the server script: the preload, when there is one.
std::vector<std::string> compile_cache_arguments(const std::optional<std::filesystem::path>& preload);

}  // namespace fennic::server
