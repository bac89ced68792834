/*
 * Names the server's data folder and creates it through make_private_folder. The path is returned
 * only once that has succeeded, so start_server never passes on a folder that could not be made.
 */
#include "server/server_data.h"

#include "sys/paths.h"
#include "sys/private_files.h"

namespace fennic::server {
namespace fs = std::filesystem;

fs::path server_data_dir(const fs::path& app_local_data) { return app_local_data / kServerDataFolderName; }

Result<fs::path> prepare_server_data_dir(const fs::path& app_local_data) {
    fs::path folder = server_data_dir(app_local_data);
    if (auto made = sys::make_private_folder(folder); !made) {
        return make_error("Failed to create server data folder: " + sys::path_to_text(folder) + " (" + made.error() +
                          ")");
    }
    return folder;
}

}  // namespace fennic::server
