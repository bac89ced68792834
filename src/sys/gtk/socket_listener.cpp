#include "sys/gtk/socket_listener.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace fennic::sys::gtk {
namespace {

// The sockets live in private places already; the peer's user is checked
// all the same.
bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

SocketListener::SocketListener(int listener, int priority, OnConnection on_connection)
    : listener_(listener), priority_(priority), on_connection_(std::move(on_connection)) {
    watch();
}

SocketListener::~SocketListener() {
    if (watch_ != 0) g_source_remove(watch_);
    if (retry_ != 0) g_source_remove(retry_);
}

void SocketListener::watch() {
    watch_ = g_unix_fd_add_full(priority_, listener_, G_IO_IN, &SocketListener::on_incoming, this, nullptr);
}

gboolean SocketListener::on_incoming(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<SocketListener*>(data);
    while (true) {
        UniqueFd fd(::accept4(self->listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd.valid()) {
            if (same_user(fd.get())) self->on_connection_(std::move(fd));
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
        // The peer gave up while queued, or a signal came: the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // No descriptors or memory left, or something unforeseen: what is
        // queued stays queued until the pause is over.
        self->watch_ = 0;
        self->retry_ = g_timeout_add_full(self->priority_, kAcceptRetryMs, &SocketListener::on_retry, self, nullptr);
        return G_SOURCE_REMOVE;
    }
}

gboolean SocketListener::on_retry(gpointer data) {
    auto* self = static_cast<SocketListener*>(data);
    self->retry_ = 0;
    self->watch();
    return G_SOURCE_REMOVE;
}

}  // namespace fennic::sys::gtk
