// The names of the app whose identity this program was built with (the
// tests' second app), written as JSON to the file its argument names.
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/app_names.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto& names = fennic::app::app_names();
    const nlohmann::json out = {
        {"startupLog", names.startup_log},         {"firewallRule", names.firewall_rule},
        {"storageFolder", names.storage_folder},   {"purgeFolders", names.purge_folders},
        {"failureTitle", names.failure_title},     {"runtimePackage", names.runtime_package},
        {"productName", names.product_name},
    };
    std::ofstream file(argv[1], std::ios::binary);
    file << out.dump();
    return file.good() ? 0 : 1;
}
