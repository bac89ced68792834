/*
 * Turns a downloaded update into a program to start and its command line. prepare_windows_install
 * recognises the download by its content, then either copies it into the folder or unpacks it
 * there and picks the installer found. From then on only the installer's own kind matters, and it
 * decides between running the file itself and passing it to msiexec. Preparing starts nothing;
 * that takes a separate call to start_installer with the result.
 */
#include "update/windows_install.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "sys/shell_open.h"
#include "sys/zip_archive.h"
#include "update/archive_entry_check.h"

namespace fennic::update {
namespace {

// Strings here hold UTF-8. On Windows path::string() would go through the active code page, which
// cannot represent every file name.
std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = utf8_of(path.extension());
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII names can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Copies the bare installer under a name whose extension lets the shell and
// msiexec treat it as what it is.
Result<std::filesystem::path> place_bare_installer(const WindowsInstall& install, InstallerKind kind) {
    const auto target = install.folder / (kind == InstallerKind::Msi ? "update-installer.msi" : "update-installer.exe");
    std::error_code ec;
    // Without an overwrite option the copy fails when the target exists, hence the need for a new
    // folder.
    std::filesystem::copy_file(install.update_file, target, ec);
    if (ec) return make_error("cannot prepare the update installer: " + utf8_of(target) + " (" + ec.message() + ")");
    return target;
}

// `kind` comes in as Zip and is set to the kind of the installer inside, on success only.
Result<std::filesystem::path> unpacked_installer(const WindowsInstall& install, InstallerKind& kind) {
    FENNIC_CHECK(sys::unpack_zip(install.update_file, install.folder, archive_entry_check()));
    FENNIC_TRY(found, find_installer(install.folder));
    auto inner = recognise_installer_file(*found);
    // find_installer returns nothing but .exe and .msi names, so whatever is not .msi is an .exe.
    const InstallerKind named = lower_extension(*found) == ".msi" ? InstallerKind::Msi : InstallerKind::Nsis;
    // A zip renamed to "setup.exe" is recognised as Zip, not Nsis, and is refused here.
    if (!inner || *inner != named) {
        return make_error("cannot install the update: " + utf8_of(found->filename()) +
                          " in the update archive is no " + (named == InstallerKind::Msi ? "MSI package" : "executable"));
    }
    kind = named;
    return found;
}

}  // namespace

Result<std::filesystem::path> find_installer(const std::filesystem::path& unpacked) {
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string ext = lower_extension(it->path());
        // is_regular_file follows links, so a link to a file would pass without the second test.
        if ((ext == ".exe" || ext == ".msi") && it->is_regular_file(ec) && !it->is_symlink(ec)) {
            candidates.push_back(it->path());
        }
    }
    if (ec) return make_error("cannot look for the update installer: " + utf8_of(unpacked) + " (" + ec.message() + ")");
    if (candidates.empty()) {
        return make_error("cannot install the update: the update archive holds no .exe or .msi installer at its top level");
    }
    if (candidates.size() > 1) {
        // Directory order is unspecified; sorting makes the message the same each time.
        std::sort(candidates.begin(), candidates.end());
        std::string names;
        for (const auto& c : candidates) names += (names.empty() ? "" : ", ") + utf8_of(c.filename());
        return make_error("cannot install the update: the update archive holds more than one installer at its top level (" +
                          names + ")");
    }
    return candidates.front();
}

Result<InstallerStart> prepare_windows_install(const WindowsInstall& install) {
    FENNIC_TRY(kind, recognise_installer_file(install.update_file));

    InstallerStart start;
    start.kind = *kind;
    // unpacked_installer changes start.kind through the reference while *kind stays Zip, so the
    // code below has to test start.kind.
    auto installer = *kind == InstallerKind::Zip ? unpacked_installer(install, start.kind)
                                                 : place_bare_installer(install, *kind);
    if (!installer) return make_error(installer.error());
    // Done before the command line is built, because msiexec gets this path as an argument and
    // takes '/' as the start of a switch.
    start.installer = installer->make_preferred();

    if (start.kind == InstallerKind::Msi) {
        start.program = from_utf8(msiexec_path(install.systemroot));
        start.parameters = join_command_line(msi_arguments(install.mode, utf8_of(start.installer), install.args));
    } else {
        start.program = start.installer;
        start.parameters = join_command_line(nsis_arguments(install.mode, install.args));
    }
    return start;
}

Result<void> start_installer(const InstallerStart& start) { return sys::shell_open(start.program, start.parameters); }

}  // namespace fennic::update
