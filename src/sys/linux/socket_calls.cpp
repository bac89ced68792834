// Linux's forms of the socket calls that differ between Unix systems
// (sys/posix/local_socket.h).
#include <sys/socket.h>
#include <unistd.h>

#include "sys/posix/local_socket.h"

namespace fennic::sys {

int accept_connection(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

// The sockets live in private places already; the peer's user is checked
// all the same.
bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace fennic::sys
