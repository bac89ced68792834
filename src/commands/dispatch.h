#pragma once
// dispatch_command: the program's own command handler. It knows ten
// commands by their exact names, decodes their arguments by key in a fixed
// order, runs the body on the calling (event-loop) thread and replies with
// the body's result object as compact JSON.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/payload.h"
#include "commands/results.h"
#include "shell/command.h"

namespace fennic::shell {
class App;
}

namespace fennic::commands {

inline constexpr std::array<std::string_view, 10> kCommandNames = {
    "save_file",        "auto_save_file",         "get_default_save_path",   "select_folder",
    "open_folder",      "open_external_url",      "read_app_storage",        "write_app_storage_item",
    "remove_app_storage_item", "purge_local_data_and_quit",
};

// The bodies of the ten commands. A body left empty is not built yet: its
// command answers with success false and an error saying so. The file
// saving bodies receive their payload as the step that decodes it: where
// its text lies (the call's own copy, which nothing reads afterwards), or
// the finish of a decoder that took it apart as it arrived.
struct CommandBodies {
    std::function<SaveFileResult(const PayloadDecode& data, const std::string& filename,
                                 const std::optional<std::string>& default_path)>
        save_file;
    std::function<AutoSaveFileResult(const PayloadDecode& data, const std::string& folder,
                                     const std::string& filename)>
        auto_save_file;
    std::function<DefaultSavePaths()> get_default_save_path;
    std::function<SelectFolderResult()> select_folder;
    std::function<CommandResult(const std::string& folder_path)> open_folder;
    std::function<CommandResult(const std::string& url)> open_external_url;
    std::function<ReadAppStorageResult()> read_app_storage;
    std::function<CommandResult(const std::string& key, const std::string& value)> write_app_storage_item;
    std::function<CommandResult(const std::string& key)> remove_app_storage_item;
    std::function<CommandResult()> purge_local_data_and_quit;
};

// The program's real bodies: dialogs modal to the main window, the system's
// default handler, the app storage file, the purge of the local data.
CommandBodies program_bodies(shell::App& app);

// "The command `{name}` is not available yet"
std::string not_available_message(std::string_view command);

// False, with the call unanswered, when the name is none of the ten.
bool dispatch_command(shell::App& app, shell::Call& call);
bool dispatch_command(const CommandBodies& bodies, shell::Call& call);

}  // namespace fennic::commands
