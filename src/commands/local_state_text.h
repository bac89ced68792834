#pragma once
// Edits of the stored file's text one entry at a time. A write changes one
// entry of a store that may hold thousands; encoding them all again costs
// far more than copying the text around the one line that changes.
//
// `text` must be exactly what encode_local_state wrote for some map; the
// result is then exactly what it writes for that map with the change made.
// The lines of such a text are in key order and hold no raw line feed (the
// encoder escapes them), so an entry is found by a binary search over the
// text itself.
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::commands {

// `key` set to `value`. Error: "Failed to serialize local state data:
// {error}" when either is not UTF-8, as encode_local_state gives it.
Result<std::string> local_state_text_with(std::string_view text, std::string_view key, std::string_view value);

// `key` removed; the same text when it is not there.
std::string local_state_text_without(std::string_view text, std::string_view key);

}  // namespace fennic::commands
