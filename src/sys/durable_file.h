#pragma once
// Whole-file reads and crash-safe whole-file replacement. Errors read
// "{system message} (os error {code})".
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::sys {

// The whole content of the file at `path` (links followed).
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes` so that a crash, a kill or a full
// disk at any moment leaves either the old file or the complete new one:
// the bytes go to a new temporary file in the same folder, which is flushed
// to disk and then renamed over `path`; the folder is flushed afterwards.
// On failure the temporary file is removed and `path` is left as it was.
// A link at `path` is followed and its target replaced; a replaced file keeps
// its permission bits. The folder must exist.
Result<void> replace_file_durably(const std::filesystem::path& path, std::string_view bytes);

}  // namespace fennic::sys
