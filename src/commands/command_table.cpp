/*
 * Binds the names a page calls to the functions that run them, in one constant array. Lookups hand
 * out pointers into that array, so an entry stays valid for the whole run and nobody frees it. The
 * runners are only declared here: a new command needs a declaration, a row and a definition
 * elsewhere.
 */
#include "commands/command_table.h"

#include "commands/payload.h"

namespace fennic::commands {

// Each runner lives in its command's own file, next to the command's body.
Result<Json> run_save_file(const CommandCall& call);
Result<Json> run_auto_save_file(const CommandCall& call);
Result<Json> run_get_default_save_path(const CommandCall& call);
Result<Json> run_select_folder(const CommandCall& call);
Result<Json> run_open_folder(const CommandCall& call);
Result<Json> run_open_external_url(const CommandCall& call);
Result<Json> run_read_app_storage(const CommandCall& call);
Result<Json> run_write_app_storage_item(const CommandCall& call);
Result<Json> run_remove_app_storage_item(const CommandCall& call);
Result<Json> run_purge_local_data_and_quit(const CommandCall& call);

namespace {

// Rows without a third member keep the null decoder default, so their arguments stay text.
constexpr CommandEntry kCommands[] = {
    {"save_file", run_save_file, data_payload_decoder},
    {"auto_save_file", run_auto_save_file, data_payload_decoder},
    {"get_default_save_path", run_get_default_save_path},
    {"select_folder", run_select_folder},
    {"open_folder", run_open_folder},
    {"open_external_url", run_open_external_url},
    {"read_app_storage", run_read_app_storage},
    {"write_app_storage_item", run_write_app_storage_item},
    {"remove_app_storage_item", run_remove_app_storage_item},
    {"purge_local_data_and_quit", run_purge_local_data_and_quit},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
    for (const CommandEntry& entry : kCommands) {
        // The comparison is case-sensitive: "Save_File" finds nothing and gives null.
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace fennic::commands
