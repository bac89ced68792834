/*
 * Both commands pass one required string argument through a shared helper to the system opener and
 * turn the outcome into JSON for the command table.
 */
#include "commands/open_commands.h"

#include "commands/command_table.h"

namespace fennic::commands {
namespace {

CommandResult open_target(const std::string& target, sys::Opener& opener) {
    if (auto opened = opener.open(target); !opened) return CommandResult::failure(opened.error());
    return CommandResult::ok();
}

}  // namespace

CommandResult open_folder(const std::string& folder_path, sys::Opener& opener) {
    return open_target(folder_path, opener);
}

CommandResult open_external_url(const std::string& url, sys::Opener& opener) {
    return open_target(url, opener);
}

// The runners of the command table (command_table.cpp).
Result<Json> run_open_folder(const CommandCall& call) {
    // A failed argument lookup returns here as the call's own error, before the opener is touched;
    // a failed open instead travels inside the JSON result.
    FENNIC_TRY(folder_path, call.args.required_string("folderPath"));
    return to_json(open_folder(**folder_path, *call.services.opener));
}

Result<Json> run_open_external_url(const CommandCall& call) {
    // The key must match the page's argument name exactly.
    FENNIC_TRY(url, call.args.required_string("url"));
    return to_json(open_external_url(**url, *call.services.opener));
}

}  // namespace fennic::commands
