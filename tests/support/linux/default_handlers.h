#pragma once
// A private desktop for a program under test: its own XDG folders, so that
// nothing of the machine's own handler registrations is seen, and optionally
// a recording script as the default handler of folders and web addresses.
#include <filesystem>
#include <string>
#include <vector>

#include "support/linux/processes.h"

namespace fennic::test {

// Creates the folders under `dir` and gives back the environment that points
// the program at them. With `register_recorder`, a script that writes each
// launch's arguments to a new file in `dir`/received (the count, then each
// argument ended by NUL) is the default handler of folders (given as paths)
// and of http and https addresses.
EnvList private_desktop(const std::filesystem::path& dir, bool register_recorder);

// The arguments of every finished launch of the recorder, sorted.
std::vector<std::vector<std::string>> recorded_launches(const std::filesystem::path& dir);

}  // namespace fennic::test
