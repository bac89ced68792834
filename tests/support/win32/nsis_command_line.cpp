// Starts an installer the way the program starts its update, for the
// installer's test (scripts/test-installer.sh):
//
//   fennic_nsis_command_line INSTALLER MODE [PROGRAM-ARGS...]
//
// Prints the installer's command line that the program's own code writes for
// MODE ("basicUi", "quiet", "passive") and the program arguments, then starts
// INSTALLER with exactly that text after its path (no shell or re-quoting in
// between), prints the installer's process id, waits for it and exits with
// its exit status. INSTALLER "-" only prints the line.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sys/command_line.h"
#include "sys/win32/wide_text.h"
#include "update/installer_arguments.h"

int main() {
    using namespace fennic;
    const std::vector<std::string> args = sys::command_line();
    if (args.size() < 3) return 2;
    const auto mode = update::parse_install_mode(args[2]);
    if (!mode) {
        std::fprintf(stderr, "%s\n", mode.error().c_str());
        return 2;
    }
    const std::vector<std::string> program_args(args.begin() + 3, args.end());
    const std::string line = update::join_command_line(update::nsis_arguments(*mode, program_args));
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (args[1] == "-") return 0;

    std::wstring command = L"\"" + sys::win32::to_wide(args[1]) + L"\" " + sys::win32::to_wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start %s (error %lu)\n", args[1].c_str(), ::GetLastError());
        return 3;
    }
    std::printf("%lu\n", process.dwProcessId);
    std::fflush(stdout);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
