#include "app/boot.h"

#include <cstdio>
#include <optional>

#include "app/app_config.h"
#include "app/application_loader.h"
#include "app/hand_over.h"
#include "app/startup_log.h"
#include "sys/command_line.h"
#include "sys/paths.h"
#include "sys/process.h"
#include "sys/startup_trace.h"
#include "sys/thread.h"
#include "update/came_up.h"
#include "update/swap_helper.h"
#include "update/swap_lock.h"

namespace fennic::app {
namespace {

constexpr std::size_t kConfigThreadStack = 0x800000;  // 8 MiB

// A launch while an update swaps the bundle's folders may run the old
// program's files, which the swap moves away: it waits until the swap is
// over and starts the program the bundle's name then holds in its place,
// which hands over to the running instance as any launch does. The program
// the swap helper starts itself is the one it waits for.
bool started_in_place_after_update_swap() {
    if (update::came_up_file()) return false;
    const auto folder = sys::executable_dir();
    if (!folder) return false;
    const auto program = update::wait_for_update_swap(*folder);
    if (!program) return false;
    sys::SpawnOptions options;
    options.program = *program;
    options.args = sys::program_arguments();
    std::error_code ec;
    if (auto cwd = std::filesystem::current_path(ec); !ec) options.working_dir = cwd;
    if (auto started = sys::spawn(options); !started) {
        append_startup_log("update swap: cannot start " + program->string() + ": " + started.error());
        return false;
    }
    return true;
}

}  // namespace

int run() {
    // The update's swap helper is this program started with a plan: no
    // launch of the application, so it writes no boot line.
    if (auto plan = update::swap_plan_of_this_process()) {
        if (!*plan) {
            append_startup_log("update not installed: " + plan->error());
            return 2;
        }
        return update::run_swap_helper(**plan, [](const std::string& line) { append_startup_log(line); });
    }

    sys::trace_startup("main");
    append_startup_log(kBootLine);

    std::optional<AppConfiguration> config;
    auto materialised = sys::run_on_thread_with_stack(kConfigThreadStack, [&config] {
        config = make_app_configuration();
    });
    if (!materialised) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", materialised.error().c_str());
        return 101;
    }

    sys::trace_startup("configured");

    if (started_in_place_after_update_swap()) return 0;

    // A launch that finds the program running ends here, having loaded only
    // what the hand-over needs. The single-instance guard, the first
    // extension of the application, still claims the instance (and hands
    // over when an instance started meanwhile).
    if (auto ended = hand_over_to_running_instance(config->identifier)) return *ended;

    auto application = load_application();
    if (!application) {
        // Without its application the program has no message box either.
        append_startup_log("build error: " + application.error());
        std::fprintf(stderr, "Application initialization failed: %s\n", application.error().c_str());
        return 1;
    }
    return application->run(&*config);
}

}  // namespace fennic::app
