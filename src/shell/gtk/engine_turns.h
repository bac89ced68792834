#pragma once
// Main-loop turns for the toolkit and the web engine alone.
#include <chrono>

namespace fennic::shell::gtk {

// Runs the default main context until the given time, dispatching only
// sources of a higher priority than the program's own (see
// sys/gtk/own_source_priority.h): the web engine's processes finish their
// start-up with the UI process meanwhile, while a hand-over or an ending
// signal waits for the loop proper.
void give_engine_turns_until(std::chrono::steady_clock::time_point until);

}  // namespace fennic::shell::gtk
