#pragma once
// Loading a module for good, with every symbol bound at once, and looking up
// its entry point by name.
// Implementations: Linux: sys/posix/module_loader.cpp; Windows: none (the program links all
// of its parts in).
#include <filesystem>

#include "common/result.h"

namespace fennic::sys {

// The error is the system loader's own description of why the module could
// not be loaded, or names the entry point it lacks.
Result<void*> load_module_entry(const std::filesystem::path& module_file, const char* entry_name);

}  // namespace fennic::sys
