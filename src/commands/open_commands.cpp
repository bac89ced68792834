#include "commands/open_commands.h"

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

}  // namespace fennic::commands
