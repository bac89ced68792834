#include "app/boot.h"

#include <cstdio>
#include <optional>

#include "app/app_config.h"
#include "app/application_loader.h"
#include "app/hand_over.h"
#include "app/startup_log.h"
#include "sys/startup_trace.h"
#include "sys/thread.h"

namespace fennic::app {
namespace {

constexpr std::size_t kConfigThreadStack = 0x800000;  // 8 MiB

}  // namespace

int run() {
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
