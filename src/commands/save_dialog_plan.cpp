/*
 * Derives the save dialog's starting folder and proposed name from an optional default path by
 * splitting it, after one check whether it is a folder already.
 */
#include "commands/save_dialog_plan.h"

#include <system_error>

#include "sys/paths.h"

namespace fennic::commands {
namespace fs = std::filesystem;

sys::SaveDialogRequest plan_save_dialog(
    const std::string& filename, const std::optional<std::string>& default_path,
    const std::function<bool(const fs::path&)>& is_existing_folder) {
    sys::SaveDialogRequest request{std::nullopt, filename};
    if (!default_path) return request;

    const fs::path path = sys::path_from_text(*default_path);
    if (is_existing_folder(path)) {
        request.start_folder = path;
        return request;
    }
    // For "/home/u/a.png" this gives "/home/u"; for a bare "a.png" the parent is empty and the
    // start folder stays unset.
    if (fs::path parent = path.parent_path(); !parent.empty()) {
        request.start_folder = std::move(parent);
    }
    const fs::path last = path.filename();
    // A path such as "/x/new/" has an empty last part, so the caller's file name stays.
    if (!last.empty() && last != "." && last != "..") request.proposed_name = sys::path_utf8(last);
    return request;
}

sys::SaveDialogRequest plan_save_dialog(const std::string& filename,
                                        const std::optional<std::string>& default_path) {
    return plan_save_dialog(filename, default_path, [](const fs::path& path) {
        // With an error code the query does not throw on a file system error; a failed one counts
        // as no folder.
        std::error_code ec;
        return !path.empty() && fs::is_directory(path, ec);
    });
}

}  // namespace fennic::commands
