// Loading the application module beside the executable. It runs on the main
// thread before any other thread or library loader exists, so the system
// loader is used directly; every symbol is bound now.
#include <dlfcn.h>

#include <string>

#include "app/application_loader.h"
#include "sys/paths.h"

// Defined only where the application is linked into the program itself.
extern "C" __attribute__((weak)) int fennic_application(const fennic::app::AppConfiguration* config);

namespace fennic::app {

Result<ApplicationEntry> load_application() {
    if (fennic_application != nullptr) return ApplicationEntry{&fennic_application};
    const auto dir = sys::executable_dir();
    if (!dir) return make_error("the program's own folder is unknown, so is the application module's");
    const std::string path = (*dir / kApplicationModule).string();
    // Never closed: the application runs until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return make_error(::dlerror());
    void* entry = ::dlsym(module, "fennic_application");
    if (entry == nullptr) return make_error(path + ": no entry point fennic_application");
    return ApplicationEntry{reinterpret_cast<int (*)(const AppConfiguration*)>(entry)};
}

}  // namespace fennic::app
