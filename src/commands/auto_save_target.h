#pragma once
// The file that auto_save_file writes: the page's file name inside the page's
// folder, and never outside it.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace fennic::commands {

struct AutoSaveTarget {
    std::filesystem::path folder;      // the page's folder, absolute
    std::vector<std::string> folders;  // the sub-folders of the name, outermost first
    std::string name;                  // the file's own name
    std::filesystem::path path;        // the whole path, as the page is told it
};

// Appends `filename` to `folder` as a further part (the system's separator,
// "\" on Windows, between them unless `folder` already ends with one).
// Sub-folders in `filename` are allowed; both "/" and "\" count as
// separators when judging it, so that a name written for either system is
// judged the same way.
// Refused, with "Invalid file name: {filename} ({reason})": a name that
// starts with a root ("/" or "\"), starts with a drive ("C:"), has a ".."
// part, names no file (empty, or ending in a separator or ".") or contains a
// NUL character.
// Refused, with "Invalid folder: {folder} ({reason})": an empty or relative
// folder (it would depend on the program's working folder) or one that
// contains a NUL character.
Result<AutoSaveTarget> auto_save_target(const std::string& folder, const std::string& filename);

}  // namespace fennic::commands
