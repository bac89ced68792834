#pragma once
// What the program's local sockets (the single-instance socket and the
// page-call socket, and the web processes' end of the latter) share: the
// address of a socket in the abstract namespace, the check that a peer runs
// as this user, and the writes a non-blocking socket could not take at once.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "sys/event_loop.h"

namespace fennic::sys {

// The address of a Unix socket in the abstract namespace: the name follows
// a NUL byte, so the socket exists in no folder and goes with its last
// descriptor. Names longer than the address takes give nothing.
struct AbstractSocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

inline std::optional<AbstractSocketAddress> abstract_socket_address(std::string_view name) {
    AbstractSocketAddress made;
    if (name.size() + 1 > sizeof made.address.sun_path) return std::nullopt;
    made.address.sun_family = AF_UNIX;
    std::memcpy(made.address.sun_path + 1, name.data(), name.size());
    made.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return made;
}

// Whether the process at the other end of a connected Unix socket runs as
// this process's effective user.
bool peer_is_this_user(int fd);

// What is written to a non-blocking socket from the loop: sent at once when
// the socket takes it, otherwise kept, in order, and sent when the socket
// can take more. A failure found while the loop writes shuts the socket
// down, so that its reading side sees the end.
class PendingWrites {
public:
    explicit PendingWrites(int fd) : fd_(fd) {}
    PendingWrites(const PendingWrites&) = delete;
    PendingWrites& operator=(const PendingWrites&) = delete;

    // False when the socket has failed.
    bool send(std::string_view bytes);

private:
    bool flush();
    void on_writable();

    int fd_;
    std::string out_;
    std::size_t written_ = 0;
    EventLoop loop_;
    LoopSource writable_;  // while bytes wait for the socket
};

}  // namespace fennic::sys
