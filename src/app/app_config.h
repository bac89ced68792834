#pragma once
// The configuration built into the program. It is fixed at build time and
// never changes while the program runs.
#include <string>
#include <vector>

#include "shell/capability.h"

namespace fennic::app {

struct DeclaredWindow {
    std::string label;
    bool create = false;  // never opened by the shell; create_main_window opens "main"
    std::string url;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string windows_install_mode;
    bool active = true;
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::vector<DeclaredWindow> windows;
    // The app's dev server (fennic.json's developmentAddress), which a
    // development build's window shows instead of the embedded server.
    std::string dev_url;
    bool development = false;
    std::string frontend_dist;
    shell::Capability capability;
    UpdaterSettings updater;
};

AppConfiguration make_app_configuration();

}  // namespace fennic::app
