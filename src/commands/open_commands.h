#pragma once
// open_folder and open_external_url: hand the page's string to the system's
// default handler and report whether that worked.
#include <string>

#include "commands/results.h"
#include "sys/open_with_default_handler.h"

namespace fennic::commands {

// The string goes to the handler exactly as the page sent it: not checked,
// not trimmed, nothing created. A failure's text is the result's error,
// unchanged and without prefix.
CommandResult open_folder(const std::string& folder_path, sys::Opener& opener);
CommandResult open_external_url(const std::string& url, sys::Opener& opener);

}  // namespace fennic::commands
