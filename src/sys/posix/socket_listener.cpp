#include "sys/posix/socket_listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "sys/posix/local_socket.h"

namespace fennic::sys {

SocketListener::SocketListener(int listener, LoopPriority priority, OnConnection on_connection)
    : listener_(listener), priority_(priority), on_connection_(std::move(on_connection)) {
    watch();
}

void SocketListener::watch() {
    source_ = loop_.watch(listener_, Readiness::Readable, priority_, [this] { on_incoming(); });
}

void SocketListener::on_incoming() {
    while (true) {
        UniqueFd fd(accept_connection(listener_));
        if (fd.valid()) {
            if (peer_is_this_user(fd.get())) on_connection_(std::move(fd));
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // The peer gave up while queued, or a signal came: the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // No descriptors or memory left, or something unforeseen: what is
        // queued stays queued until the pause is over.
        source_ = loop_.after(kAcceptRetry, priority_, [this] { watch(); });
        return;
    }
}

}  // namespace fennic::sys
