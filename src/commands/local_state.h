#pragma once
// The app storage file: the page's key/value store, kept as one JSON object
// of string values in local-storage-state.json under the user's local app
// data folder. The operations here go to the file every time; the storage
// commands keep a copy of the map between calls (local_state_cache.h).
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::commands {

// Keys and values are UTF-8. The order of entries carries no meaning.
using LocalState = std::map<std::string, std::string>;

// The names under the app data folder: the app's storage folder (one of its
// names, "Pellor-Vant-Ressik" for the demo), then these two.
inline constexpr std::string_view kStateFolderName = "state";
inline constexpr std::string_view kStateFileName = "local-storage-state.json";

// The most bytes the store's file may hold (FENNIC_MAX_LOCAL_STATE_BYTES,
// 64 MiB unless the build says otherwise). The storage commands keep the
// whole store in memory, its text and its map, and read it at every start:
// a change that would make the file larger than this and larger than it is
// is refused and changes nothing, so a store can always shrink again.
extern const std::size_t kMaxLocalStateBytes;

// {local data}/{storage folder}/state/local-storage-state.json, with the
// roaming data folder standing in when the local one cannot be resolved.
// Error: "Unable to resolve local app data directory".
Result<std::filesystem::path> local_state_path(const std::string& storage_folder);
Result<std::filesystem::path> local_state_path_in(const std::string& storage_folder,
                                                  const std::optional<std::filesystem::path>& local_data,
                                                  const std::optional<std::filesystem::path>& roaming_data);

// Reads the store. A missing file is an empty store. Errors:
// "Failed to read local state file: {error}" (also for text that is not
// UTF-8) and "Failed to parse local state file: {error}".
Result<LocalState> read_local_state(const std::string& storage_folder);

// Replaces the file with the whole map, creating its folders. Errors:
// "Failed to create local state directory: {error}",
// "Failed to serialize local state data: {error}",
// "Failed to write local state file: {error}". A failed write leaves the
// previous file intact.
Result<void> write_local_state(const std::string& storage_folder, const LocalState& state);

// The steps of the two operations above, for callers that hold the file's
// bytes themselves. The file's exact bytes, or nothing when nothing is at
// `path` (its attributes cannot be read): "Failed to read local state file:
// {error}".
Result<std::optional<std::string>> read_local_state_file(const std::filesystem::path& path);
// The folders of `path`: "Failed to create local state directory: {error}".
Result<void> make_local_state_folder(const std::filesystem::path& path);
// `text` put durably in place of the file (its folder exists): "Failed to
// write local state file: {error}".
Result<void> replace_local_state_file(const std::filesystem::path& path, std::string_view text);

// The file's text rules on their own. Decoding accepts any JSON layout of an
// object of string values (a later duplicate key wins); empty or Unicode
// white-space-only text is an empty store. The errors are the full messages
// read_local_state gives.
Result<LocalState> decode_local_state(std::string_view bytes);

// "{}" for an empty map; otherwise one "  \"key\": \"value\"" line per entry
// between "{\n" and "\n}", standard JSON escapes, raw UTF-8, no final line
// feed. Error: "Failed to serialize local state data: {error}".
// local_state_text.h edits this text line by line and relies on this layout.
Result<std::string> encode_local_state(const LocalState& state);

}  // namespace fennic::commands
