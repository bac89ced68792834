#pragma once
// A process id as the portable code handles it: wide enough for the id of
// every system (a pid_t on POSIX, a DWORD on Windows); -1 for none.
// Implementations: none (a type only).
#include <cstdint>

namespace fennic::sys {

using ProcessId = std::int64_t;

}  // namespace fennic::sys
