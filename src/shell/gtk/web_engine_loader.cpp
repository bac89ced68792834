#include "shell/gtk/web_engine_loader.h"

#include <gmodule.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "sys/paths.h"
#include "sys/startup_trace.h"

// Defined only where the engine is linked into the program itself.
extern "C" __attribute__((weak)) fennic::shell::gtk::WebEngine* fennic_web_engine();

namespace fennic::shell::gtk {
namespace {

struct Entry {
    WebEngine* (*make)();
};

struct Load {
    std::once_flag started;
    std::promise<Result<Entry>> promise;
    std::shared_future<Result<Entry>> result = promise.get_future().share();
};

// Never destroyed: the loading thread may still be at work when the process
// ends (a launch that ends early).
Load& the_load() {
    static Load* load = new Load;
    return *load;
}

Result<Entry> load_module() {
    const auto dir = sys::executable_dir();
    if (!dir) return make_error("the program's own folder is unknown, so is the web engine module's");
    const std::string path = (*dir / kWebEngineModule).string();
    // Through GLib's loader, not dlopen itself: GLib holds its own lock
    // around the system loader's, and the engine's libraries load modules
    // through GLib while they start, so this thread must take the two in
    // the same order as every other thread that loads through GLib. Bound
    // now rather than symbol by symbol later: the whole cost is paid here.
    GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
    if (module == nullptr) return make_error(g_module_error());
    gpointer entry = nullptr;
    if (!g_module_symbol(module, "fennic_web_engine", &entry)) return make_error(g_module_error());
    g_module_make_resident(module);  // WebKit is never unloaded
    sys::trace_startup("web-engine-loaded");
    return Entry{reinterpret_cast<WebEngine* (*)()>(entry)};
}

}  // namespace

void start_loading_web_engine() {
    Load& load = the_load();
    std::call_once(load.started, [&load] {
        if (fennic_web_engine != nullptr) {
            load.promise.set_value(Entry{&fennic_web_engine});
            return;
        }
        try {
            std::thread([&load] { load.promise.set_value(load_module()); }).detach();
            // A process that ends while the engine's libraries are still
            // being loaded would tear the loaded ones down under the loading
            // thread (GLib's type system then starts a second time and
            // aborts): its exit waits for the load, which is short, before
            // the libraries' destructors run.
            std::atexit([] { the_load().result.wait(); });
        } catch (const std::system_error& error) {
            load.promise.set_value(make_error(std::string("the web engine could not be loaded: ") + error.what()));
        }
    });
}

Result<std::unique_ptr<WebEngine>> make_web_engine() {
    start_loading_web_engine();
    const Result<Entry>& entry = the_load().result.get();
    if (!entry) return make_error(entry.error());
    return std::unique_ptr<WebEngine>(entry->make());
}

}  // namespace fennic::shell::gtk
