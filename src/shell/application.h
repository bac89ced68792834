#pragma once
// Putting the application together on the window shell and running its event
// loop. The platform implementation lives in a sub-folder (gtk/ on Linux).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/app.h"
#include "shell/capability.h"

namespace fennic::shell {

enum class RunEvent { ExitRequested, Exit };

using SetupHook = std::function<Result<void>(App&)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;

// Something that hooks into the shell while the application is built and
// while it runs.
struct Extension {
    std::string name;
    // Runs while the application is built; an error fails the build.
    std::function<Result<void>(App&)> on_build;
    // Runs for the run events, before the application's own handler.
    std::function<void(App&, RunEvent)> on_event;
};

struct Builder {
    std::vector<Extension> extensions;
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
    // ends with status 1 and no exit events.
    virtual int run(RunEventHandler on_event) = 0;
};

Result<std::unique_ptr<Application>> build_application(Builder builder, ShellSettings settings);

}  // namespace fennic::shell
