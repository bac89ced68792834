#pragma once
// The priority of the program's own event sources on the main loop: ending
// signals and single-instance hand-overs. They run below the toolkit's and
// the web engine's sources, so that while the main thread waits for the
// server the engine can be given its turns without any of the program's own
// events being handled before the server has answered.
#include <glib.h>

namespace fennic::sys::gtk {

inline constexpr int kOwnSourcePriority = G_PRIORITY_LOW;

}  // namespace fennic::sys::gtk
