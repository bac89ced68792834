#pragma once
// TCP on the IPv4 loopback address: the port test, the readiness probe and
// the question of which process listens on a port.
// Implementations: Linux: sys/posix/loopback.cpp, sys/linux/listener_owner.cpp; Windows:
// sys/win32/loopback.cpp, sys/win32/listener_owner.cpp.
#include <chrono>
#include <cstdint>

#include "common/result.h"
#include "sys/process_id.h"

namespace fennic::sys {

inline constexpr const char* kLoopbackHost = "127.0.0.1";

// Whether a fresh socket can be bound to 127.0.0.1:port and put into
// listening state (backlog 128). The socket is closed again at once.
// Connections of an earlier server that linger after it closed do not make
// the port busy (on Linux this takes SO_REUSEADDR, which is what Windows
// does without it).
bool can_listen_on_loopback(std::uint16_t port);

// One connect to 127.0.0.1:port within the limit. The connection is closed at
// once without sending or reading anything.
bool probe_loopback(std::uint16_t port, std::chrono::milliseconds limit);

// Who holds the socket listening on the port that answers 127.0.0.1, seen
// from the process `pid`: that process or one of its descendants, some other
// process, or nobody the system will name (Linux and Windows always name the
// owner; Wine reports none). An error when no listener could be found at all.
enum class ListenerOwner { ProcessOrDescendant, Other, NotReported };
Result<ListenerOwner> loopback_listener_owned_by(std::uint16_t port, ProcessId pid);

}  // namespace fennic::sys
