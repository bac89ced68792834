#pragma once
// What the page commands use besides their arguments: the main window's
// dialogs, the system's default handler, the purge's outside steps and the
// app's folder names. The program builds it once when it starts
// (run_application); tests put fakes in its place and keep the commands' own
// code under test.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/purge.h"
#include "common/app_names.h"
#include "sys/dialogs.h"
#include "sys/open_with_default_handler.h"

namespace fennic::shell {
class App;
}

namespace fennic::commands {

struct CommandServices {
    // Dialogs modal to the application's main window, asked for at each
    // call: the window may come and go while the program runs.
    std::function<std::unique_ptr<sys::Dialogs>(shell::App&)> dialogs;
    // Opens folders and web addresses.
    sys::Opener* opener = nullptr;
    // The purge's steps with effects outside the file system.
    PurgeActions purge;
    // The app's folders under local data: the one that holds the storage
    // commands' store, and those a purge deletes, in order.
    std::string storage_folder;
    std::vector<std::string> purge_folders;
};

// The real ones: the dialogs of the window labelled "main" (the system's
// ownerless dialogs while there is none), the system's default handler and
// the real purge steps, with the folders `names` gives.
CommandServices program_services(const AppNames& names);

}  // namespace fennic::commands
