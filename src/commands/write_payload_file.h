#pragma once
// Writing a decoded payload to its file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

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

// The same for the file `name` in the sub-folders `folders` of `folder`,
// where the page chose the name: `folder` is created when missing (a link
// there is followed, the folder is the page's choice), but below it no link
// is followed, neither for a sub-folder nor for the file itself, so nothing
// is ever written outside `folder`; such a link fails the write.
Result<void> write_payload_file_beneath(const std::filesystem::path& folder,
                                        const std::vector<std::string>& folders,
                                        const std::string& name,
                                        std::span<const std::uint8_t> bytes);

}  // namespace fennic::commands
