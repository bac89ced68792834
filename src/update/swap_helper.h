#pragma once
// The helper that finishes a Linux update once the old program has ended.
// It holds the swap lock (swap_lock.h) throughout, so that a launch meanwhile
// waits and then starts whatever the bundle's name holds. The bundle's name
// always holds a whole bundle: the two folders trade names in one step, and
// the old one keeps the new folder's random name until the new version has
// shown its page. A new version that ends first, or is not there within the
// plan's limit, is ended and the folders trade back; the old program starts
// again with the same arguments and the startup log says why in one line,
// "update rolled back: {reason}". Every failure after the old program's end
// starts the old program again.
#include <functional>
#include <string>

#include "update/swap_plan.h"

namespace fennic::update {

using SwapLog = std::function<void(const std::string& line)>;

// Runs the plan; gives the helper's exit status (0 when the new version came up).
int run_swap_helper(const SwapPlan& plan, const SwapLog& log);

}  // namespace fennic::update
