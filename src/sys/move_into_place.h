#pragma once
// Putting a finished file in its place by renaming it there, as the last
// step of writing it beside its target. Errors read
// "{system message} (os error {code})".
// Implementations: Linux: sys/posix/move_into_place.cpp; Windows:
// sys/win32/move_into_place.cpp.
#include <filesystem>

#include "common/result.h"

namespace fennic::sys {

enum class MoveOutcome {
    Moved,
    // Only without `replace`: something holds the target's name; the file
    // stays where it was.
    TargetTaken,
};

// Flushes the file at `from` to disk and renames it to `to` in the same
// folder. With `replace` whatever is at `to` is replaced in one step, so
// that `to` always names either the old file or the complete new one;
// without it nothing at `to` is ever replaced. A link at `to` is replaced
// as a link, never followed. The folder is flushed afterwards.
Result<MoveOutcome> move_into_place(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);

}  // namespace fennic::sys
