// Through the system loader itself: the one module loaded this way is the
// application, on the main thread before any other thread or library loader
// exists.
#include "sys/module_loader.h"

#include <dlfcn.h>

namespace fennic::sys {

Result<void*> load_module_entry(const std::filesystem::path& module_file, const char* entry_name) {
    const std::string path = module_file.string();
    // Never closed: what it holds runs until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return make_error(::dlerror());
    void* entry = ::dlsym(module, entry_name);
    if (entry == nullptr) return make_error(path + ": no entry point " + entry_name);
    return entry;
}

}  // namespace fennic::sys
