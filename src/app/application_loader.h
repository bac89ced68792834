#pragma once
// Reaching run_application (boot.h). On Linux it is the module
// fennic-app.so beside the executable, with the window shell and everything
// behind it (GTK, the server, the commands, the update client), so that a
// launch that only hands over to a running instance loads none of it. A
// program that has it linked in (Windows, test builds) loads nothing.
// Implementations: Linux: shell/gtk/application_module.cpp (through sys/module_loader.h);
// Windows: shell/win32/application_module.cpp.
#include "app/app_config.h"
#include "common/result.h"

// The module's one entry point: run_application.
extern "C" int fennic_application(const fennic::app::AppConfiguration* config);

namespace fennic::app {

struct ApplicationEntry {
    int (*run)(const AppConfiguration* config);
};

// The module's file name, in the executable's own folder.
inline constexpr const char* kApplicationModule = "fennic-app.so";

// The error is the loader's own description of why the module could not be
// loaded.
Result<ApplicationEntry> load_application();

}  // namespace fennic::app
