#pragma once
// Installing a verified update on Windows: the download is an NSIS
// installer, an MSI package, or a zip that holds one of them. The installer
// is put into a new folder of its own and started through the system shell;
// the program then ends and the installer replaces it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "update/installer_arguments.h"
#include "update/installer_kind.h"

namespace fennic::update {

struct WindowsInstall {
    std::filesystem::path update_file;  // the verified download
    std::filesystem::path folder;       // a new, empty, private folder for the installer
    InstallMode mode = InstallMode::Passive;
    std::vector<std::string> args;      // the program's own arguments, without its path
    std::optional<std::string> systemroot;
};

// What the shell is asked to open.
struct InstallerStart {
    std::filesystem::path installer;  // the installer file inside the folder
    InstallerKind kind = InstallerKind::Nsis;
    std::filesystem::path program;    // the installer itself, or msiexec for a package
    std::string parameters;           // the command line after the program
};

// The installer among the files unpacked from an update zip: the one regular
// file at the folder's top level whose name ends in ".exe" or ".msi" (in any
// case). Nested files and other names are ignored, since an installer that
// brings its own files into the zip starts from the top; no such file, or
// more than one, is refused rather than guessed at.
Result<std::filesystem::path> find_installer(const std::filesystem::path& unpacked);

// Recognises the update file; unpacks a zip into `folder` (its entries
// checked like any update archive's) and takes the installer found there,
// whose first bytes must agree with its name, or copies a bare installer
// into `folder`. Builds the command line of the install mode. On failure
// whatever was put into `folder` stays for the caller, who removes it.
Result<InstallerStart> prepare_windows_install(const WindowsInstall& install);

// Hands the installer to the system shell with a normal window and returns
// without waiting; an error when the shell could not start it.
Result<void> start_installer(const InstallerStart& start);

}  // namespace fennic::update
