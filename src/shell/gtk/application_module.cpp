// The GTK program reaches its application in the module beside the
// executable (sys/module_loader.h), unless it has it linked in.
#include "app/application_loader.h"
#include "sys/module_loader.h"
#include "sys/paths.h"

// Defined only where the application is linked into the program itself.
extern "C" __attribute__((weak)) int fennic_application(const fennic::app::AppConfiguration* config);

namespace fennic::app {

Result<ApplicationEntry> load_application() {
    if (fennic_application != nullptr) return ApplicationEntry{&fennic_application};
    const auto dir = sys::executable_dir();
    if (!dir) return make_error("the program's own folder is unknown, so is the application module's");
    auto entry = sys::load_module_entry(*dir / kApplicationModule, "fennic_application");
    if (!entry) return make_error(entry.error());
    return ApplicationEntry{reinterpret_cast<int (*)(const AppConfiguration*)>(*entry)};
}

}  // namespace fennic::app
