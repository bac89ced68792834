#pragma once
// The swap lock: one file under two names, "update-swap.lock" in the running
// bundle and in the new one beside it, whose lock the swap helper holds from
// before the old program ends until the swap is over (the new program has
// shown its page, or the old one is back). Whichever folder a launch runs
// from, it finds the lock there; the file holds the bundle folder's path,
// the name at which the program is to be started once the swap is over.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace fennic::update {

inline constexpr const char* kSwapLockName = "update-swap.lock";

// How long a launch waits for a swap: longer than the helper may take for
// the old program's end, the new one's start and a roll-back.
inline constexpr std::chrono::seconds kSwapWaitLimit{240};

// Puts the lock file into `staged` and its second name into `bundle`. A
// stale one of a helper that died is replaced; one whose lock is held means
// that another update is being installed, and fails.
Result<void> place_swap_lock(const std::filesystem::path& bundle, const std::filesystem::path& staged,
                             const std::string& executable_name);

// Removes both names; what the helper holds stays locked until it lets go.
void remove_swap_lock(const std::filesystem::path& bundle, const std::filesystem::path& staged);

// For a launch from `folder` (its executable's): when a swap is under way
// there, waits until it is over and gives the program that is to be
// started in this launch's place (the one under the bundle's name). Nothing when there is no swap
// (or it outlasts kSwapWaitLimit).
std::optional<std::filesystem::path> wait_for_update_swap(const std::filesystem::path& folder,
                                                          std::chrono::milliseconds limit = kSwapWaitLimit);

}  // namespace fennic::update
