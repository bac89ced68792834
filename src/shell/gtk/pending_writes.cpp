/*
 * Writes to a socket at once where possible and queues the rest in out_, with written_ marking how
 * much has gone. A watch exists only while the socket is full, and its callback resumes flush().
 */
#include "shell/gtk/pending_writes.h"

#include <glib-unix.h>
#include <sys/socket.h>

#include <cerrno>

namespace fennic::shell::gtk {

PendingWrites::~PendingWrites() {
    if (watch_ != 0) g_source_remove(watch_);
}

// While a watch is pending the bytes only join the queue, which keeps them in order.
bool PendingWrites::send(std::string_view bytes) {
    out_.append(bytes);
    return watch_ != 0 || flush();
}

bool PendingWrites::flush() {
    while (written_ < out_.size()) {
        // Without MSG_NOSIGNAL, writing to a closed peer could kill the process with SIGPIPE.
        const ssize_t n = ::send(fd_, out_.data() + written_, out_.size() - written_, MSG_NOSIGNAL);
        if (n > 0) {
            // If 4 of 10 bytes are taken, the next round sends 6 from offset 4.
            written_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (watch_ == 0) watch_ = g_unix_fd_add(fd_, G_IO_OUT, &PendingWrites::on_writable, this);
            return true;
        } else {
            return false;
        }
    }
    out_.clear();
    written_ = 0;
    return true;
}

gboolean PendingWrites::on_writable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<PendingWrites*>(data);
    self->watch_ = 0;  // flush() watches again when it must wait
    if (!self->flush()) shutdown(self->fd_, SHUT_RDWR);
    return G_SOURCE_REMOVE;
}

}  // namespace fennic::shell::gtk
