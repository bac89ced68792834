// Starting the program anew on Windows: a new process of the same executable,
// with the arguments, environment and working folder this one started with.
// It is started as the last thing this process does, after the event loop
// has ended and the exit events have run; the new process then runs on its
// own while this one exits.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shell/application.h"
#include "sys/command_line.h"
#include "sys/process.h"
#include "sys/win32/system_error.h"

namespace fennic::shell {
namespace {
namespace fs = std::filesystem;

// The environment and the current folder as they were when the program
// started, before libraries (the web engine among them) changed either.
struct StartState {
    sys::Environment environment = sys::current_environment();
    std::optional<fs::path> folder = current_folder();

    static std::optional<fs::path> current_folder() {
        std::error_code ec;
        fs::path folder = fs::current_path(ec);
        if (ec) return std::nullopt;
        return folder;
    }
};

// Taken during static initialisation, before main runs.
const StartState start_state;

Result<fs::path> own_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return make_error(sys::win32::system_error_text(::GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        // Cut short: the path is longer than the buffer.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

Result<void> restart_process() {
    auto program = own_executable();
    if (!program) return make_error("Failed to restart: " + program.error());

    sys::SpawnOptions options;
    options.program = *program;
    options.args = sys::program_arguments();
    options.environment = start_state.environment;
    options.working_dir = start_state.folder ? start_state.folder : StartState::current_folder();

    auto child = sys::spawn(options);
    if (!child) return make_error("Failed to restart: " + child.error());
    return {};
}

}  // namespace fennic::shell
