/*
 * Outgoing bytes gather in one buffer that is drained until the socket would block; a loop watch
 * then resumes the draining.
 */
#include "sys/posix/local_socket.h"

#include <sys/socket.h>

#include <cerrno>

namespace fennic::sys {

bool PendingWrites::send(std::string_view bytes) {
    out_.append(bytes);
    // An active watch means older bytes still wait, so the new ones just queue behind them.
    return writable_.active() || flush();
}

bool PendingWrites::flush() {
    while (written_ < out_.size()) {
        const ssize_t n = ::send(fd_, out_.data() + written_, out_.size() - written_, MSG_NOSIGNAL);
        if (n > 0) {
            // After 4 of 10 bytes are taken, the next pass starts at offset 4.
            written_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!writable_.active()) {
                writable_ = loop_.watch(fd_, Readiness::Writable, LoopPriority::Default, [this] { on_writable(); });
            }
            // Having to wait is no failure: the unsent rest stays in out_.
            return true;
        } else {
            return false;
        }
    }
    out_.clear();
    written_ = 0;
    return true;
}

void PendingWrites::on_writable() {
    writable_.reset();  // flush() watches again when it must wait
    if (!flush()) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace fennic::sys
