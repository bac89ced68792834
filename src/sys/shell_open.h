#pragma once
// Starting a program through the system shell's "open" verb, the way an
// update installer is started on Windows: the shell picks how to run the file
// (an executable runs, a package goes to its handler) and shows it in a
// normal window.
// Implementations: Linux: sys/posix/shell_open.cpp; Windows: sys/win32/shell_open.cpp.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace fennic::sys {

// Starts `file` with `parameters` (one command line, already quoted) and
// returns without waiting for it. The error says why the shell could not
// start it; on Linux there is no such shell and every call fails.
Result<void> shell_open(const std::filesystem::path& file, const std::string& parameters);

}  // namespace fennic::sys
