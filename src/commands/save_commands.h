#pragma once
// The file saving commands: save_file, auto_save_file, get_default_save_path
// and select_folder. Each runs to completion on the calling thread and reports
// failure inside its result object.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/payload.h"
#include "commands/results.h"
#include "sys/dialogs.h"

namespace fennic::commands {

// Asks for a place through the save dialog (starting folder and proposed name
// as plan_save_dialog decides), then decodes `data` and writes it there. A
// cancelled dialog gives the cancelled result and the payload is not decoded.
SaveFileResult save_file(std::string_view data, const std::string& filename,
                         const std::optional<std::string>& default_path, sys::Dialogs& dialogs);

// Decodes `data` and writes it to `filename` inside `folder`, creating missing
// folders and replacing an existing file; a name leading out of `folder` is
// refused and nothing is written.
AutoSaveFileResult auto_save_file(std::string_view data, const std::string& folder,
                                  const std::string& filename);

// The same two, for payloads of many megabytes: `decode` gives the bytes
// (decoding the text where it lies, or finishing a decoder that took it
// apart as it arrived) and is called at most once, where the bytes are needed.
SaveFileResult save_file_decoding(const PayloadDecode& decode, const std::string& filename,
                                  const std::optional<std::string>& default_path, sys::Dialogs& dialogs);
AutoSaveFileResult auto_save_file_decoding(const PayloadDecode& decode, const std::string& folder,
                                           const std::string& filename);

// The user's Documents, Pictures, Videos and Desktop folders; the empty
// string for one that is not configured.
DefaultSavePaths get_default_save_path();

// Lets the user pick a folder.
SelectFolderResult select_folder(sys::Dialogs& dialogs);

}  // namespace fennic::commands
