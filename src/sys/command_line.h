#pragma once
// How this process was started: its arguments and its current folder, as
// text for another program.
// Implementations: Linux: sys/linux/command_line.cpp; Windows: sys/win32/command_line.cpp.
#include <string>
#include <vector>

namespace fennic::sys {

// The command-line arguments, the program path (as it was given) first.
std::vector<std::string> command_line();

// The same without the program itself: what a new start of it is given.
std::vector<std::string> program_arguments();

// The current folder as text; empty when it cannot be read (it was removed,
// or it is not reachable) or is not valid UTF-8.
std::string current_dir_text();

}  // namespace fennic::sys
