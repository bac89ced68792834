#include "commands/save_commands.h"

#include <optional>
#include <vector>

#include "commands/auto_save_target.h"
#include "commands/command_table.h"
#include "commands/payload.h"
#include "commands/save_dialog_plan.h"
#include "common/windows_file_name.h"
#include "commands/write_payload_file.h"
#include "sys/paths.h"
#include "sys/system_traits.h"

namespace fennic::commands {

namespace {

// Where Windows rules names, a part it would turn into another name (a
// device, a data stream, a name without its trailing dot) is refused: the
// file written would not be the file the page named.
std::optional<std::string> renamed_by_system(const AutoSaveTarget& target, const std::string& filename) {
    if (!sys::windows_file_name_rules()) return std::nullopt;
    // Folders are checked as well as the name, since a device name counts in any part. For the
    // name "aux/a.txt", split into "aux" and "a.txt", the first part gives "Invalid file name:
    // aux/a.txt ('aux' is a device name on Windows)".
    std::vector<std::string> parts = target.folders;
    parts.push_back(target.name);
    for (const auto& part : parts) {
        if (auto fault = windows_name_fault(part)) return "Invalid file name: " + filename + " (" + *fault + ")";
    }
    return std::nullopt;
}

// The decoding step is the caller's choice: into a buffer of its own, or in
// place. It runs only where the command needs the bytes.
template <typename Decode>
SaveFileResult save_with(Decode decode, const std::string& filename, const std::optional<std::string>& default_path,
                         sys::Dialogs& dialogs) {
    const auto chosen = dialogs.choose_save_path(plan_save_dialog(filename, default_path));
    // Cancelling is not a success but leaves error empty, so cancelled is what tells it from a
    // failed save.
    if (!chosen) return {false, std::nullopt, true, std::nullopt};

    const auto bytes = decode();
    if (!bytes) return {false, std::nullopt, std::nullopt, bytes.error()};
    if (auto written = write_payload_file(*chosen, *bytes); !written) {
        return {false, std::nullopt, std::nullopt, written.error()};
    }
    return {true, sys::path_to_text(*chosen), std::nullopt, std::nullopt};
}

// Decoding, the target and the name rules can each refuse the request before anything is written.
// They run in that order, so a bad payload is the error reported even when the name is bad too.
template <typename Decode>
AutoSaveFileResult auto_save_with(Decode decode, const std::string& folder, const std::string& filename) {
    const auto bytes = decode();
    if (!bytes) return {false, std::nullopt, bytes.error()};
    const auto target = auto_save_target(folder, filename);
    if (!target) return {false, std::nullopt, target.error()};
    if (auto refused = renamed_by_system(*target, filename)) return {false, std::nullopt, *refused};
    // The folder and its parts go in separately, not as target->path, because the writer must know
    // where the page's folder ends and the part begins in which links are refused.
    if (auto written = write_payload_file_beneath(target->folder, target->folders, target->name, *bytes); !written) {
        return {false, std::nullopt, written.error()};
    }
    return {true, sys::path_to_text(target->path), std::nullopt};
}

}  // namespace

SaveFileResult save_file(std::string_view data, const std::string& filename,
                         const std::optional<std::string>& default_path, sys::Dialogs& dialogs) {
    // The lambda holds only a view of the text; that is enough because decoding happens before
    // this call returns.
    return save_with([data] { return decode_payload(data); }, filename, default_path, dialogs);
}

AutoSaveFileResult auto_save_file(std::string_view data, const std::string& folder,
                                  const std::string& filename) {
    return auto_save_with([data] { return decode_payload(data); }, folder, filename);
}

SaveFileResult save_file_decoding(const PayloadDecode& decode, const std::string& filename,
                                  const std::optional<std::string>& default_path, sys::Dialogs& dialogs) {
    return save_with(decode, filename, default_path, dialogs);
}

AutoSaveFileResult auto_save_file_decoding(const PayloadDecode& decode, const std::string& folder,
                                           const std::string& filename) {
    return auto_save_with(decode, folder, filename);
}

DefaultSavePaths get_default_save_path() {
    // Each folder is looked up on its own, so a missing one leaves the other paths filled.
    const auto text_of = [](sys::UserFolder folder) {
        const auto path = sys::user_folder(folder);
        return path ? sys::path_to_text(*path) : std::string();
    };
    DefaultSavePaths paths;
    paths.documents = text_of(sys::UserFolder::Documents);
    paths.pictures = text_of(sys::UserFolder::Pictures);
    paths.videos = text_of(sys::UserFolder::Videos);
    paths.desktop = text_of(sys::UserFolder::Desktop);
    return paths;
}

SelectFolderResult select_folder(sys::Dialogs& dialogs) {
    const auto chosen = dialogs.choose_folder();
    if (!chosen) return {false, std::nullopt, true, std::nullopt};
    return {true, sys::path_to_text(*chosen), std::nullopt, std::nullopt};
}

// The runners of the command table (command_table.cpp).
Result<Json> run_save_file(const CommandCall& call) {
    FENNIC_TRY(data, call.args.required_payload("data"));
    FENNIC_TRY(filename, call.args.required_string("filename"));
    FENNIC_TRY(default_path, call.args.optional_string("defaultPath"));
    // Arguments are read before the dialog opens, so a missing one is not discovered after the
    // user has chosen. This local owns the dialogs for the whole save, which only borrows them.
    const auto dialogs = call.services.dialogs(call.app);
    return to_json(save_file_decoding(payload_decode(*data), **filename, *default_path, *dialogs));
}

Result<Json> run_auto_save_file(const CommandCall& call) {
    FENNIC_TRY(data, call.args.required_payload("data"));
    FENNIC_TRY(folder, call.args.required_string("folder"));
    FENNIC_TRY(filename, call.args.required_string("filename"));
    return to_json(auto_save_file_decoding(payload_decode(*data), **folder, **filename));
}

Result<Json> run_get_default_save_path(const CommandCall&) { return to_json(get_default_save_path()); }

Result<Json> run_select_folder(const CommandCall& call) {
    const auto dialogs = call.services.dialogs(call.app);
    return to_json(select_folder(*dialogs));
}

}  // namespace fennic::commands
