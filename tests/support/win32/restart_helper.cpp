// A test program for starting the program anew: its first run records what
// it was started with, then changes its environment and current folder and
// restarts itself; the second run records what it got and ends.
//
//   restart_helper.exe RECORD_FOLDER [ARGS...]
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/application.h"
#include "sys/command_line.h"
#include "sys/process.h"

namespace {

std::string mark() {
    char value[256];
    const DWORD length = ::GetEnvironmentVariableA("FENNIC_RESTART_MARK", value, sizeof value);
    return length == 0 || length >= sizeof value ? std::string() : std::string(value, length);
}

void record(const std::filesystem::path& file) {
    const nlohmann::json seen = {{"args", fennic::sys::program_arguments()},
                                 {"cwd", fennic::sys::current_dir_text()},
                                 {"mark", mark()},
                                 {"pid", fennic::sys::current_process_id()}};
    auto partial = file;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << seen.dump();
    }
    std::filesystem::rename(partial, file);
}

}  // namespace

int main() {
    const auto args = fennic::sys::program_arguments();
    if (args.empty()) return 2;
    const auto folder = std::filesystem::u8path(args[0]);
    if (std::filesystem::exists(folder / "first.json")) {
        record(folder / "second.json");
        return 0;
    }
    record(folder / "first.json");
    // What changes after the start must not reach the new process.
    ::SetEnvironmentVariableA("FENNIC_RESTART_MARK", "changed");
    ::SetCurrentDirectoryW(folder.c_str());
    return fennic::shell::restart_process().ok() ? 0 : 5;
}
