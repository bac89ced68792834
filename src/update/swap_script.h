#pragma once
// The script of the helper that finishes a Linux update after the program
// has ended: it swaps the new bundle folder in by rename and starts the new
// program with the same arguments.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/cleanup_script.h"

namespace fennic::update {

struct SwapPlan {
    std::filesystem::path bundle;      // the running bundle folder
    std::filesystem::path staged;      // the unpacked new bundle, beside it
    std::filesystem::path retired;     // where the old bundle goes, beside it
    std::string executable_name;       // "fennic"
    std::filesystem::path working_dir;
    std::vector<std::string> args;     // the program's arguments, without the program
    std::int64_t pid = 0;              // the program that must end first
};

// A /bin/sh script, run with the program's arguments as its positional
// parameters. Up to 120 checks 500 ms apart for `pid` to be gone; then the
// old bundle is renamed to `retired` and the new one to `bundle` (put back
// when the second rename fails); the new program is started in
// `working_dir`; once its process runs the new executable (within 10 s) the
// retired folder is removed. If it never does, the old bundle is put back
// and started instead, and the new one is kept as `staged` for inspection.
std::string swap_script(const SwapPlan& plan);

// /bin/sh -c <script> fennic-update <args...>
commands::HelperCommand swap_command(const SwapPlan& plan);

}  // namespace fennic::update
