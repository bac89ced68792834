#pragma once
// Where the save dialog of save_file opens and which name it proposes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "sys/dialogs.h"

namespace fennic::commands {

// Without `default_path` the dialog proposes `filename` and opens where the
// system opens it. With one:
// - a path naming an existing folder (links followed) is the starting folder,
//   and `filename` stays the proposed name;
// - otherwise its parent part, when not empty, is the starting folder, and
//   its last component, when that is a name (not a root, "." or ".."),
//   replaces `filename` as the proposed name.
// `is_existing_folder` answers the one question asked of the file system.
sys::SaveDialogRequest plan_save_dialog(
    const std::string& filename, const std::optional<std::string>& default_path,
    const std::function<bool(const std::filesystem::path&)>& is_existing_folder);

// The same, asking the file system.
sys::SaveDialogRequest plan_save_dialog(const std::string& filename,
                                        const std::optional<std::string>& default_path);

}  // namespace fennic::commands
