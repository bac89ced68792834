#pragma once
// The kernel's table of listening TCP sockets, asked through its socket
// diagnostics (netlink). Unlike /proc/net/tcp, which walks every socket hash
// bucket of the system (milliseconds even in an empty network namespace),
// a query for listeners on one port walks only the listening table, so it is
// cheap enough to be asked many times a second.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace fennic::sys::diag {

struct Listener {
    bool ipv6 = false;
    // The bound address, in network byte order (4 or 16 bytes).
    std::string address;
    unsigned long inode = 0;
};

// The TCP sockets listening on this port, IPv4 and IPv6. An error when the
// kernel cannot be asked (no socket diagnostics); an empty list when
// nothing listens there.
Result<std::vector<Listener>> tcp_listeners_on(std::uint16_t port);

}  // namespace fennic::sys::diag
