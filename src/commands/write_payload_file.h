#pragma once
// Writing a decoded payload to its file.
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace fennic::commands {

// Writes `bytes` as the whole content of the file at `path`, creating missing
// parent folders first. An existing file is replaced; a link is followed and
// its target replaced. The new content goes to a temporary file beside the
// target, is flushed to disk and then renamed over the target, so a write that
// fails leaves the previous file as it was and no temporary file behind. A
// replaced file keeps its permission bits.
// Errors: "Failed to create parent directory: {system error}",
//         "Failed to write file: {system error}".
Result<void> write_payload_file(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes);

}  // namespace fennic::commands
