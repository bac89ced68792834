/*
 * Turns a downloaded update into an unpacked folder beside the bundle, then hands the exchange of
 * the two folders to a separate process. Preparation runs the checks that need no unpacking first,
 * stages and checks the new folder, and returns a plan; the second step passes that plan to a
 * detached child through its environment and returns once the child holds the swap lock. The lock
 * file placed at the end of preparation is the one the second step polls, so the two must run in
 * that order.
 */
#include "update/linux_install.h"

#include <fstream>
#include <system_error>
#include <thread>

#include "sys/folder_swap.h"
#include "sys/private_files.h"
#include "sys/process.h"
#include "sys/zip_archive.h"
#include "update/archive_entry_check.h"
#include "update/installer_kind.h"
#include "update/swap_lock.h"

namespace fennic::update {
namespace {

// New folders of updates whose helper died, beside the bundle. Only called
// while no swap of the bundle is under way.
void remove_leftovers(const std::filesystem::path& parent, const std::string& prefix) {
    // Matches are collected first and deleted afterwards, so the folder does not change under the
    // iterator. A parent that cannot be opened gives no entries and nothing is removed.
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    for (const auto& path : found) std::filesystem::remove_all(path, ec);
}

}  // namespace

Result<SwapPlan> prepare_linux_install(const LinuxInstall& install) {
    FENNIC_TRY(kind, recognise_installer_file(install.update_file));
    if (*kind == InstallerKind::Nsis) {
        return make_error("cannot install the update: an NSIS installer runs only on Windows");
    }
    if (*kind == InstallerKind::Msi) return make_error("cannot install the update: an MSI package runs only on Windows");

    std::error_code ec;
    // Links are resolved first, so the parent and name used below are those of the real folder.
    // With a link, the new folder would otherwise be staged beside the link.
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
    // For a bundle folder named "app" this is ".app.update-", which both the clean-up and the new
    // folder's name use.
    const std::string staged_prefix = "." + base + ".update-";
    // Probed before the clean-up: the staged folder of a swap under way has the same prefix and
    // would be deleted with the leftovers.
    if (sys::probe_file_lock(bundle / kSwapLockName) == sys::LockProbe::Held) {
        return make_error("cannot install the update: another update of " + bundle.string() + " is being installed");
    }
    remove_leftovers(parent, staged_prefix);
    auto staged = sys::make_private_dir(parent, staged_prefix);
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
    // The link itself is examined, not its target, so a symbolic link under the executable's name
    // is refused even if it leads to a program.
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
    // Placed last, after the staged folder has passed its checks, so the earlier failures have
    // only the folder to remove.
    if (auto placed = place_swap_lock(bundle, *staged, install.executable_name); !placed) {
        discard();
        return make_error(placed.error());
    }

    SwapPlan plan;
    plan.bundle = bundle;
    plan.staged = *staged;
    plan.helper = install.helper.empty() ? bundle / install.executable_name : install.helper;
    plan.executable_name = install.executable_name;
    plan.working_dir = install.working_dir;
    plan.args = install.args;
    plan.pid = install.pid;
    return plan;
}

Result<void> start_swap_helper(const SwapPlan& plan) {
    // Undoes what the preparation left, the lock and then the staged folder; each failure below
    // returns through it.
    const auto given_up = [&plan](const std::string& why) {
        remove_swap_lock(plan.bundle, plan.staged);
        std::error_code ignored;
        std::filesystem::remove_all(plan.staged, ignored);
        return make_error("cannot install the update: " + why);
    };
    sys::SpawnOptions options;
    options.program = plan.helper;
    auto environment = sys::current_environment();
    sys::set_variable(environment, kSwapPlanVariable, encode_swap_plan(plan));
    options.environment = std::move(environment);
    options.detached = true;
    auto child = sys::spawn(options);
    if (!child) return given_up(child.error());
    // This program ends only once the helper holds the lock: from then on a
    // launch waits for the swap instead of starting the program that is
    // about to be moved away.
    const auto deadline = std::chrono::steady_clock::now() + kHelperStartLimit;
    // Polls every 5 ms. The child's end is checked in each round, so a helper that dies at once is
    // reported then and not after the full 10 seconds.
    while (sys::probe_file_lock(plan.bundle / kSwapLockName) != sys::LockProbe::Held) {
        auto ended = sys::try_wait(*child);
        if (ended && *ended) return given_up("the swap helper ended at once (" + sys::describe_exit_status(**ended) + ")");
        if (std::chrono::steady_clock::now() >= deadline) {
            // Stopped before the clean-up, so a slow helper cannot take the lock and start
            // swapping while the staged folder is being deleted.
            sys::kill_and_wait(*child, false);
            return given_up("the swap helper did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

}  // namespace fennic::update
