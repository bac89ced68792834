#pragma once
// The server's own data folder: a folder inside the application's
// local-data folder that only this user may enter, made before the server
// starts and named to it in FENNIC_APP_DATA_DIR. It lies outside the bundle,
// so an update keeps it, and inside the folder that the purge deletes.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace fennic::server {

inline constexpr std::string_view kAppDataDirVariable = "FENNIC_APP_DATA_DIR";
inline constexpr std::string_view kServerDataFolderName = "server-data";

// {local data}/server-data.
std::filesystem::path server_data_dir(const std::filesystem::path& app_local_data);

// Makes the folder (and what is missing above it) when it is not there, and
// keeps others out of it. Error: "Failed to create server data folder:
// {path} ({error})".
Result<std::filesystem::path> prepare_server_data_dir(const std::filesystem::path& app_local_data);

}  // namespace fennic::server
