#pragma once
// Putting the application together on the window shell and running its event
// loop. The platform implementation lives in a sub-folder (gtk/ on Linux).
// Implementations: Linux: shell/gtk/gtk_application.cpp, shell/gtk/shell_version.cpp,
// shell/gtk/restart_process.cpp; Windows: shell/win32/build_application.cpp,
// shell/win32/shell_version.cpp, shell/win32/restart_process.cpp.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/allow_list.h"
#include "shell/app.h"
#include "shell/capability.h"
#include "shell/command.h"

namespace fennic::shell {

enum class RunEvent { ExitRequested, Exit };

using SetupHook = std::function<Result<void>(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;

// What an extension's build step decided about this launch.
struct BuildStep {
    // Set when the launch ends here with this exit status, before the window
    // toolkit and the web engine start (the shell's clean-up still runs).
    std::optional<int> end_launch_with;
};

// Something that hooks into the shell while the application is built and
// while it runs.
struct Extension {
    std::string name;
    // Runs first while the application is built, in the order of
    // registration, before the window toolkit starts; an error fails the
    // build.
    std::function<Result<BuildStep>(App&)> on_build;
    // Runs for the run events, before the application's own handler.
    std::function<void(App&, RunEvent)> on_event;
    // The shell commands it serves, by their full bridge name
    // ("plugin:<group>|<command>"). A page reaches them only when the
    // capability's allow-list names them.
    std::map<std::string, ShellCommand> commands;
    // The permission sets it brings ("<group>:<set>" to the bridge names of
    // the commands each allows), which a capability names as it names the
    // shell's own (allow_list.h).
    PermissionSets permission_sets;

    // The names of `commands`, for a set that allows all of them.
    std::vector<std::string> command_names() const;
};

// The permission sets a page's capability may name: the shell's own and
// those of the extensions; an error names the extension whose sets are
// refused (add_permission_sets).
Result<PermissionSets> known_permission_sets(const std::vector<Extension>& extensions);

struct Builder {
    std::vector<Extension> extensions;
    // The program's own commands: every call whose name is not a shell
    // command goes here first.
    CommandHandler command_handler;
    // Which raw arguments of those commands are decoded as they arrive, where
    // the transport can (see argument_decoder.h).
    ArgumentDecoders argument_decoders;
    SetupHook setup;
};

struct ShellSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    Capability capability;
};

class Application {
public:
    virtual ~Application() = default;
    virtual App& app() = 0;
    // Runs the event loop until the application exits; returns the exit code.
    // The setup hook runs as the loop's first event; when it fails the loop
    // ends with status 1 and no exit events. When an extension ended the
    // launch while the application was built, returns its status at once.
    virtual int run(RunEventHandler on_event) = 0;
    // Whether the loop ended through request_restart.
    virtual bool restart_requested() const = 0;
};

Result<std::unique_ptr<Application>> build_application(Builder builder, ShellSettings settings);

// The version of the web engine under the shell, for example "2.50.6".
std::string shell_version();

// Starts a new process of the same program with the arguments, environment
// and working folder this one started with, and lets it run on its own.
// Called last, once the application is gone; the caller then exits.
Result<void> restart_process();

}  // namespace fennic::shell
