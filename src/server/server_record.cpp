/*
 * Holds one child process and its exit status behind a mutex, which the public functions lock for
 * their whole run. A child is stored, asked about until its end is seen, and removed by stop.
 */
#include "server/server_record.h"

#include <mutex>

namespace fennic::server::record {
namespace {

struct EmbeddedServer {
    std::mutex mutex;
    std::optional<sys::Child> child;
    // Kept once the child has been reaped, so that later questions get the
    // same answer.
    std::optional<sys::ExitStatus> ended;
};

EmbeddedServer& instance() {
    static EmbeddedServer server;  // thread-safe one-time initialisation
    return server;
}

}  // namespace

void store(sys::Child child) {
    auto& server = instance();
    std::lock_guard lock(server.mutex);
    server.child = child;
    // A status left from an earlier child would make the new one look ended.
    server.ended.reset();
}

namespace {

// The caller must hold the mutex, which is not recursive, and must have checked that a child is
// recorded.
std::optional<sys::ExitStatus> ended_locked(EmbeddedServer& server) {
    if (server.ended) return server.ended;
    auto status = sys::try_wait(*server.child);
    // A failed query leaves `ended` empty, so the child counts as running and the next call asks
    // again.
    if (status.ok() && status->has_value()) server.ended = **status;
    return server.ended;
}

}  // namespace

std::optional<sys::ExitStatus> ended_status() {
    auto& server = instance();
    std::lock_guard lock(server.mutex);
    if (!server.child) return std::nullopt;
    return ended_locked(server);
}

std::optional<sys::ExitStatus> ended_status_of(sys::ProcessId id) {
    auto& server = instance();
    std::lock_guard lock(server.mutex);
    if (!server.child || server.child->id != id) return std::nullopt;
    return ended_locked(server);
}

std::optional<sys::ProcessId> pid() {
    auto& server = instance();
    std::lock_guard lock(server.mutex);
    if (!server.child) return std::nullopt;
    return server.child->id;
}

void stop() {
    auto& server = instance();
    std::lock_guard lock(server.mutex);
    if (!server.child) return;
    // The lock is kept during the wait, so other callers block until the record is empty.
    sys::kill_and_wait(*server.child, /*whole_group=*/true);
    server.child.reset();
    server.ended.reset();
}

}  // namespace fennic::server::record
