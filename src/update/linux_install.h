#pragma once
// Installing a verified update on Linux: the update is a zip of a whole
// bundle folder (the executable, runtime/, .next/standalone/). It is
// unpacked into a new folder beside the running bundle and checked; a
// detached helper then swaps the folders once this program has ended and
// starts the new program.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "update/swap_plan.h"

namespace fennic::update {

// A bundle installed by the system's package manager (the .deb) carries this
// file beside its executable. Such a copy belongs to the package manager and
// never replaces itself: even where it could write its folder (run as root),
// the package database would no longer tell what is installed.
inline constexpr const char* kPackageManagerMarker = "installed-by-package-manager";

struct LinuxInstall {
    std::filesystem::path update_file;  // the verified download
    std::filesystem::path bundle;       // the running bundle folder
    std::string executable_name = "fennic";
    std::filesystem::path working_dir;
    std::vector<std::string> args;
    std::int64_t pid = 0;
    // The program that runs the swap; empty: the bundle's own executable
    // (this program, which the swap leaves running from its old files).
    std::filesystem::path helper;
};

// Everything up to the hand-over: recognises the file (a Windows installer
// is refused and nothing changes), refuses a bundle that carries the package
// manager's marker, checks that the bundle's parent folder can be written
// and that no other update of it is under way (and removes what a helper
// that died left beside it), unpacks into a sibling folder with a random
// name (removed again on any failure), requires an executable
// `executable_name` in it and places the swap lock. Gives the plan the
// helper carries out.
Result<SwapPlan> prepare_linux_install(const LinuxInstall& install);

// Starts the detached helper for the plan and waits until it holds the swap
// lock; the caller then ends the program. On failure the new folder and the
// lock are gone again and the program goes on.
Result<void> start_swap_helper(const SwapPlan& plan);

// How long the helper may take to take the swap lock.
inline constexpr std::chrono::seconds kHelperStartLimit{10};

}  // namespace fennic::update
