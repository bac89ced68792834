// A test program that starts node.exe and waits to be ended from outside,
// having written node's id to a file. "tied" and "free" start node in a
// process group of its own as the program starts its server, tied to this
// process's life or not; "plain" starts it without a group of its own, so
// that it stays in whatever group this process is in.
//
//   spawn_node_helper.exe NODE ID_FILE tied|free|plain
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sys/command_line.h"
#include "sys/process.h"

int main() {
    const auto args = fennic::sys::program_arguments();
    if (args.size() != 3) return 2;
    fennic::sys::SpawnOptions options;
    options.program = std::filesystem::u8path(args[0]);
    options.args = {"-e", "setInterval(() => {}, 1000)"};
    options.own_process_group = args[2] != "plain";
    options.kill_with_parent = args[2] == "tied";
    auto child = fennic::sys::spawn(options);
    if (!child) return 3;

    // Written whole under another name first, so a reader never sees half.
    const auto file = std::filesystem::u8path(args[1]);
    auto partial = file;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << child->id;
    }
    std::filesystem::rename(partial, file);
    ::Sleep(INFINITE);
    return 0;
}
