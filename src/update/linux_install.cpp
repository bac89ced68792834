/*
 * Prepares an unpacked copy of the new bundle beside the running one and starts the process that
 * swaps them. prepare_linux_install refuses a wrong file kind or an unsuitable bundle before it
 * creates the staging folder, and removes that folder again if unpacking or the executable check
 * fails. The plan it returns names the folders and the relaunch details, and start_swap_helper
 * turns that plan into a detached command.
 */
#include "update/linux_install.h"

#include <fstream>
#include <system_error>

#include "sys/private_files.h"
#include "sys/process.h"
#include "sys/zip_archive.h"
#include "update/archive_entry_check.h"
#include "update/installer_kind.h"

namespace fennic::update {

Result<SwapPlan> prepare_linux_install(const LinuxInstall& install) {
    FENNIC_TRY(kind, recognise_installer_file(install.update_file));
    if (*kind == InstallerKind::Nsis) {
        return make_error("cannot install the update: an NSIS installer runs only on Windows");
    }
    if (*kind == InstallerKind::Msi) return make_error("cannot install the update: an MSI package runs only on Windows");

    std::error_code ec;
    // Resolving links first makes parent the folder that really holds the bundle, so the sibling
    // folders below land next to it and not next to a link.
    const auto bundle = std::filesystem::weakly_canonical(install.bundle, ec);
    if (ec) return make_error("cannot install the update: " + install.bundle.string() + " (" + ec.message() + ")");
    if (std::filesystem::exists(bundle / kPackageManagerMarker, ec)) {
        return make_error("cannot install the update: " + bundle.string() +
                          " was installed by the system's package manager; update it with the package manager");
    }
    const auto parent = bundle.parent_path();
    if (!sys::folder_writable(parent) || !sys::folder_writable(bundle)) {
        return make_error("cannot install the update: " + bundle.string() + " (the folder cannot be written)");
    }
    const std::string base = bundle.filename().string();
    auto staged = sys::make_private_dir(parent, "." + base + ".update-");
    if (!staged) return make_error("cannot install the update: " + staged.error());
    const auto discard = [&staged] {
        std::error_code ignored;
        std::filesystem::remove_all(*staged, ignored);
    };
    if (auto unpacked = sys::unpack_zip(install.update_file, *staged, archive_entry_check()); !unpacked) {
        discard();
        return make_error(unpacked.error());
    }
    const auto exe = *staged / install.executable_name;
    // symlink_status does not follow links, so a link under the executable's name is refused even
    // if it points to a program.
    const auto status = std::filesystem::symlink_status(exe, ec);
    const bool executable = !ec && std::filesystem::is_regular_file(status) &&
                            (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
    if (!executable) {
        discard();
        return make_error("cannot install the update: the archive holds no executable `" + install.executable_name +
                          "` at its top level");
    }
    // The unpacked folder was made private; the new bundle gets the old one's
    // permissions.
    std::filesystem::permissions(*staged, std::filesystem::status(bundle, ec).permissions(), ec);

    // From here on the staged folder belongs to the plan and is no longer discarded by this
    // function.
    SwapPlan plan;
    plan.bundle = bundle;
    plan.staged = *staged;
    // For /opt/fennic and pid 4242 this is /opt/.fennic.old-4242, a sibling of the bundle like the
    // staged folder.
    plan.retired = parent / ("." + base + ".old-" + std::to_string(install.pid));
    plan.executable_name = install.executable_name;
    plan.working_dir = install.working_dir;
    plan.args = install.args;
    plan.pid = install.pid;
    return plan;
}

Result<void> start_swap_helper(const SwapPlan& plan) {
    const auto command = swap_command(plan);
    sys::SpawnOptions options;
    options.program = command.program;
    options.args = command.args;
    options.detached = true;
    auto child = sys::spawn(options);
    // Success means only that the helper was started; it says nothing about the swap itself.
    if (!child) return make_error("cannot install the update: " + child.error());
    return {};
}

}  // namespace fennic::update
