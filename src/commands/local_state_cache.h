#pragma once
// The app storage map kept in memory between storage commands, so that an
// unchanged file is not parsed again on every call.
//
// The kept map stands for the file only while the file holds exactly the
// bytes it was decoded from or written as. Every use reads the file again
// and compares it with those bytes; any difference, whoever made it (another
// process of the program, a person with an editor, a restored backup) and
// however its size and time stamps look, means the file is decoded afresh.
// Reading and comparing costs a small fraction of parsing, and unlike
// trusting the file's attributes it cannot be fooled by a same-size rewrite
// inside one tick of the file system's clock.
//
// Not thread-safe: the storage commands call these under their lock.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/local_state.h"
#include "common/result.h"

namespace fennic::commands {

struct LocalStateCache {
    std::filesystem::path path;        // empty: nothing kept
    std::optional<std::string> bytes;  // the file's exact content; nothing: there was no file
    LocalState state;                  // what those bytes decode to
    // Whether `bytes` are exactly encode_local_state(state), as after a write
    // of this process: a change then edits the text around one line instead
    // of encoding the whole map again (local_state_text.h).
    bool encoded = false;
};

// One change to the store: `key` set to `value`, or removed when `value` is
// nothing.
struct LocalStateChange {
    std::string key;
    std::optional<std::string> value;
};

// The map in the file at `path`: the kept one when the file holds exactly the
// kept bytes, else the file decoded afresh, which is then kept. Errors as
// read_local_state gives them; after an error nothing is kept. The pointer
// is valid until the next call on `cache`.
Result<const LocalState*> load_local_state(LocalStateCache& cache, const std::filesystem::path& path);

// load_local_state, then `change` applied and the whole map written to the
// file, as write_local_state would write it. Errors as those two give them,
// and "Failed to store the item: the store would hold {n} bytes, more than
// its limit of {max_bytes}" for a change that would make the file's text
// larger than `max_bytes` and larger than it is now. After any failure both
// the file and the kept map are as they were.
Result<void> change_local_state(LocalStateCache& cache, const std::filesystem::path& path,
                                const LocalStateChange& change, std::size_t max_bytes);

}  // namespace fennic::commands
