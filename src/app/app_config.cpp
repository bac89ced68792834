#include "app/app_config.h"

#include "app/app_identity.h"

namespace fennic::app {

AppConfiguration make_app_configuration() {
    AppConfiguration config;
    config.product_name = identity::kProductName;
    // The version is fennic.json's unless the build gives this configuration
    // another one (a test's older program).
    config.version = FENNIC_APP_VERSION;
    config.identifier = identity::kIdentifier;
    config.description = identity::kDescription;

    DeclaredWindow main;
    main.label = "main";
    main.create = false;
    main.url = "index.html";
    main.title = identity::kWindowTitle;
    main.width = identity::kWindowWidth;
    main.height = identity::kWindowHeight;
    main.min_width = 1000;
    main.min_height = 700;
    config.windows.push_back(main);

    config.dev_url = identity::kDevelopmentAddress;
    config.development = FENNIC_APP_DEVELOPMENT != 0;
    config.frontend_dist = "http://localhost:5000/";

    auto& cap = config.capability;
    cap.identifier = "main-capability";
    cap.description = "Allow localhost webview access to IPC commands.";
    cap.windows = {"main"};
    cap.local = true;
    cap.remote_urls = {"http://localhost:*", "http://127.0.0.1:*"};
    cap.permissions = {"core:default", "process:default", "updater:default"};
    cap.platforms = {"all"};

    // The endpoint and key belong to whoever publishes the updates and are
    // set when the program is built.
    config.updater.endpoints = {FENNIC_UPDATE_ENDPOINT};
    config.updater.pubkey = FENNIC_UPDATE_PUBKEY;
    config.updater.windows_install_mode = "passive";
    config.updater.active = true;
    return config;
}

}  // namespace fennic::app
