#pragma once
// Running a piece of work on a short-lived thread with a stack of a given
// size and waiting for it.
// Implementations: Linux: sys/posix/thread.cpp; Windows: sys/win32/thread.cpp.
#include <cstddef>
#include <functional>

#include "common/result.h"

namespace fennic::sys {

// Runs the work on a new thread with the given stack size and joins it. The
// error is the system's reason when the thread cannot be started.
Result<void> run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work);

}  // namespace fennic::sys
