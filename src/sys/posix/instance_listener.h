#pragma once
// The running instance's side of the instance socket: answers hand-over
// messages on the main loop. Declared here for the Linux claim code; it
// reaches the loop through sys/event_loop.h (GLib's main loop, sys/gtk).
#include <functional>
#include <memory>
#include <string>

#include "sys/posix/unique_fd.h"
#include "sys/single_instance.h"

namespace fennic::sys {

struct InstanceEndpoint {
    UniqueFd folder;       // the private folder holding the socket and the lock
    std::string socket_name;
    UniqueFd lock;         // flock held for the life of the instance
    UniqueFd listener;     // listening, non-blocking
};

// Serves until the returned guard is destroyed, which closes the socket,
// removes its name and then lets go of the lock.
std::unique_ptr<InstanceGuard> serve_handovers(InstanceEndpoint endpoint,
                                               std::function<void(const HandOverMessage&)> on_handover);

}  // namespace fennic::sys
