/*
 * Places, removes and watches a file whose lock marks a swap of bundle folders in progress.
 * place_swap_lock writes the program's path into it and names it in both folders, but takes no
 * lock itself. wait_for_update_swap, called by a later launch, polls the lock by name and hands
 * back that path once the lock is no longer held.
 */
#include "update/swap_lock.h"

#include <fstream>
#include <system_error>
#include <thread>

#include "sys/folder_swap.h"
#include "sys/private_files.h"

namespace fennic::update {
namespace {

namespace fs = std::filesystem;

constexpr auto kProbePause = std::chrono::milliseconds(20);

}  // namespace

Result<void> place_swap_lock(const fs::path& bundle, const fs::path& staged, const std::string& executable_name) {
    const auto name = bundle / kSwapLockName;
    switch (sys::probe_file_lock(name)) {
        case sys::LockProbe::Held:
            return make_error("cannot install the update: another update of " + bundle.string() +
                              " is being installed");
        case sys::LockProbe::Free:
        case sys::LockProbe::Missing:
            break;
    }
    std::error_code ec;
    // Creating the hard link below fails on a name that exists, so a leftover must go first; a
    // missing one is no error.
    fs::remove(name, ec);
    if (ec) return make_error("cannot install the update: " + name.string() + " (" + ec.message() + ")");
    auto file = sys::PrivateFile::create(staged / kSwapLockName);
    if (!file) return make_error("cannot install the update: " + file.error());
    if (auto written = file->write((bundle / executable_name).string()); !written) return make_error("cannot install the update: " + written.error());
    if (auto closed = file->close(); !closed) return make_error("cannot install the update: " + closed.error());
    // Both names lead to one file, so a lock taken through either is seen through the other.
    // Linking last means the bundle's name appears with the path already written.
    fs::create_hard_link(staged / kSwapLockName, name, ec);
    if (ec) return make_error("cannot install the update: " + name.string() + " (" + ec.message() + ")");
    return {};
}

void remove_swap_lock(const fs::path& bundle, const fs::path& staged) {
    std::error_code ec;
    fs::remove(bundle / kSwapLockName, ec);
    fs::remove(staged / kSwapLockName, ec);
}

std::optional<fs::path> wait_for_update_swap(const fs::path& folder, std::chrono::milliseconds limit) {
    const auto lock = folder / kSwapLockName;
    if (sys::probe_file_lock(lock) != sys::LockProbe::Held) return std::nullopt;
    // The path is read before the wait, since the file may be gone when the swap ends. Empty or
    // relative text gives nothing.
    std::ifstream in(lock, std::ios::binary);
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const fs::path program = text;
    if (!program.is_absolute()) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (sys::probe_file_lock(lock) == sys::LockProbe::Held) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kProbePause);
    }
    return program;
}

}  // namespace fennic::update
