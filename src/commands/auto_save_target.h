#pragma once
// The file that auto_save_file writes: the page's file name inside the page's
// folder, and never outside it.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace fennic::commands {

// Appends `filename` to `folder` as a further part ("/" between them unless
// `folder` is empty or already ends with one). Sub-folders in `filename` are
// allowed; both "/" and "\" count as separators when judging it, so that a
// name written for either system is judged the same way. Refused, with
// "Invalid file name: {filename} ({reason})": a name that starts with a root
// ("/" or "\"), starts with a drive ("C:"), has a ".." part, or names no file
// (empty, or ending in a separator or ".").
Result<std::filesystem::path> auto_save_target(const std::string& folder,
                                               const std::string& filename);

}  // namespace fennic::commands
