// A stand-alone process that claims the single instance the way the program
// does, for tests that need several real processes without windows.
//
//   fennic_instance_probe IDENTIFIER [ARGS...]
//
// Prints one line: "running", "handed-over", "ordinary" or "error: …". A
// running probe then serves hand-overs on a GLib main loop, appending each
// as a JSON line {"tag":…,"cwd":…,"args":[…]} to $PROBE_LOG, until SIGTERM.
// $PROBE_BUSY_MS keeps its main loop away for that long first (a program
// busy in its start-up); $PROBE_LIMIT_MS shortens the wait for an answer.
#include <glib-unix.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "sys/command_line.h"
#include "sys/handover_text.h"
#include "sys/single_instance.h"

namespace {

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

long env_number(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fennic;
    if (argc < 2) return 2;
    sys::InstanceClaimRequest request;
    request.names = sys::instance_names(argv[1]);
    request.handover = sys::build_handover_bytes(sys::current_dir_text(), sys::command_line());
    request.answer_limit = std::chrono::milliseconds(env_number("PROBE_LIMIT_MS", 120000));
    const char* log = std::getenv("PROBE_LOG");
    request.on_handover = [log](const sys::HandOverMessage& message) {
        const auto handover = sys::split_handover_bytes(message.data);
        std::ofstream out(log != nullptr ? log : "/dev/null", std::ios::app);
        out << nlohmann::json{{"tag", message.tag}, {"cwd", handover.cwd}, {"args", handover.args}}.dump() << "\n";
    };

    auto claim = sys::claim_single_instance(std::move(request));
    if (!claim) {
        std::printf("error: %s\n", claim.error().c_str());
        return 1;
    }
    switch (claim->outcome) {
        case sys::ClaimOutcome::HandedOver: std::printf("handed-over\n"); return 0;
        case sys::ClaimOutcome::Ordinary: std::printf("ordinary\n"); return 0;
        case sys::ClaimOutcome::Running: break;
    }
    std::printf("running\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(env_number("PROBE_BUSY_MS", 0)));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, &quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    claim->guard.reset();
    return 0;
}
