#include "server/readiness.h"

#include <string>
#include <thread>

#include "server/server_record.h"
#include "sys/loopback.h"

namespace fennic::server {
namespace {

Error exited_early(const sys::ExitStatus& status) {
    return make_error("Embedded server exited early after startup, status: " + sys::describe_exit_status(status));
}

}  // namespace

Result<void> wait_for_server(std::uint16_t port, std::chrono::milliseconds deadline_after,
                             const PauseUntil& pause) {
    const auto deadline = std::chrono::steady_clock::now() + deadline_after;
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
        if (std::chrono::steady_clock::now() >= deadline) {
            return make_error("Timed out waiting for embedded server startup; please verify .next/standalone output");
        }
        const auto pause_end = std::chrono::steady_clock::now() + kProbePause;
        if (pause) pause(pause_end);
        std::this_thread::sleep_until(pause_end);
    }
}

}  // namespace fennic::server
