#pragma once
// Loading the web engine module (web_engine.h) that ships beside the
// executable. The load runs on a thread of its own, started as the setup
// hook begins, so that mapping and relocating the engine's libraries
// overlaps the server's start; the first code that needs the engine waits
// for it. A program that has the engine linked in (the tests)
// uses that one and loads nothing.
#include <memory>

#include "common/result.h"
#include "shell/gtk/web_engine.h"

namespace fennic::shell::gtk {

// The module's file name, in the executable's own folder.
inline constexpr const char* kWebEngineModule = "fennic-webkit.so";

// Starts the load once per process; later calls do nothing.
void start_loading_web_engine();

// Waits for the load (starting it if nobody has) and makes an engine. The
// error is the loader's own description of why the module could not be
// loaded.
Result<std::unique_ptr<WebEngine>> make_web_engine();

}  // namespace fennic::shell::gtk
