#include "shell/application.h"
#include "shell/gtk/web_engine_loader.h"

namespace fennic::shell {

// Asked only by a page, so the engine is loaded by then.
std::string shell_version() {
    auto engine = gtk::make_web_engine();
    return engine ? (*engine)->version() : "unknown (" + engine.error() + ")";
}

}  // namespace fennic::shell
