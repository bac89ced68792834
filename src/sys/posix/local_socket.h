#pragma once
// What the program's local sockets (the single-instance socket and the
// page-call socket, and the web processes' end of the latter) share: taking
// a connection, the check that a peer runs as this user, and the writes a
// non-blocking socket could not take at once. Any Unix has the first two,
// each in its own calls: Linux's are in sys/linux/socket_calls.cpp; the
// rest is here (local_socket.cpp).
#include <string>
#include <string_view>

#include "sys/event_loop.h"

namespace fennic::sys {

// Accepts a connection on a listening socket, non-blocking and closed on
// exec from the moment it exists; -1 with errno set as accept sets it.
int accept_connection(int listener);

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
