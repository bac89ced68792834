#include "server/readiness.h"

#include <algorithm>
#include <string>
#include <thread>

#include "server/server_record.h"
#include "sys/loopback.h"

namespace fennic::server {
namespace {

using Clock = std::chrono::steady_clock;

Error exited_early(const sys::ExitStatus& status) {
    return make_error("Embedded server exited early after startup, status: " + sys::describe_exit_status(status));
}

// Whether a listener that may be our server's has appeared on the port: one
// of the child's, or one whose owner the system does not name (the probe
// then decides). A listener of another program does not end the pause: the
// probe after it reports that program as before.
bool our_listener_appeared(std::uint16_t port) {
    const auto child = record::pid();
    if (!child) return false;
    auto owned = sys::loopback_listener_owned_by(port, *child);
    return owned.ok() && *owned != sys::ListenerOwner::Other;
}

// The pause after a failed probe. It is spent in short slices, and between
// them the listener table is read, so that a server that starts listening
// during the pause is probed at once instead of after the rest of it; the
// pause stays the longest wait between two probes.
void pause_between_probes(std::uint16_t port, const PauseUntil& pause) {
    const auto pause_end = Clock::now() + kProbePause;
    for (;;) {
        const auto slice_end = std::min(pause_end, Clock::now() + kListenerWatchInterval);
        if (pause) pause(slice_end);
        std::this_thread::sleep_until(slice_end);
        if (Clock::now() >= pause_end) return;
        if (our_listener_appeared(port)) return;
    }
}

}  // namespace

Result<void> wait_for_server(std::uint16_t port, std::chrono::milliseconds deadline_after,
                             const PauseUntil& pause) {
    const auto deadline = Clock::now() + deadline_after;
    for (;;) {
        if (sys::probe_loopback(port, kProbeLimit)) {
            const auto child = record::pid();
            if (!child) return {};
            if (auto ended = record::ended_status()) return exited_early(*ended);
            // Something answers; the window and its native bridge go only to
            // our own server.
            auto owned = sys::loopback_listener_owned_by(port, *child);
            // Where the system names no owner (Wine), there is nothing more
            // to check: the answer of the probe stands.
            if (owned.ok() && *owned != sys::ListenerOwner::Other) return {};
            if (owned.ok()) {
                if (auto ended = record::ended_status()) return exited_early(*ended);
                return make_error("Another program answered on 127.0.0.1:" + std::to_string(port) +
                                  " instead of the embedded server");
            }
            // The listener vanished between the probe and the question: probe again.
        } else if (auto ended = record::ended_status()) {
            return exited_early(*ended);
        }
        if (Clock::now() >= deadline) {
            return make_error("Timed out waiting for embedded server startup; please verify .next/standalone output");
        }
        pause_between_probes(port, pause);
    }
}

}  // namespace fennic::server
