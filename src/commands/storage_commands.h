#pragma once
// The page's three storage commands on the app storage file. Each one holds
// the process-wide storage lock across its whole read or read-change-write,
// so two storage commands never interleave and no update is lost. The
// parsed map is kept between calls and used only while the file still holds
// exactly the bytes it came from (local_state_cache.h). `storage_folder` is
// the app's folder under local data that holds the store (local_state.h).
#include <string>

#include "commands/results.h"

namespace fennic::commands {

// success true with every stored entry (an empty object when nothing is
// stored), or success false, entries null and the read error.
ReadAppStorageResult read_app_storage(const std::string& storage_folder);

// Stores `value` (exactly as given, possibly empty) under `key` trimmed of
// Unicode white space. A key that trims to nothing gives
// "Storage key is required" without touching the lock or the file.
CommandResult write_app_storage_item(const std::string& storage_folder, const std::string& key,
                                     const std::string& value);

// Removes the trimmed `key` and always rewrites the file, also when the key
// was not stored (so with no file it creates one holding "{}").
CommandResult remove_app_storage_item(const std::string& storage_folder, const std::string& key);

}  // namespace fennic::commands
