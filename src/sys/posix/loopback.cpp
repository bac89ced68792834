#include "sys/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace fennic::sys {
namespace {

class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

bool can_listen_on_loopback(std::uint16_t port) {
    Socket s;
    if (!s.valid()) return false;
    // Linux refuses a plain bind while connections of an earlier server on
    // the port linger in TIME_WAIT; Windows allows it, and so does Node,
    // which sets this option on its own listener. Set here it gives the
    // Windows meaning: the test still fails while anything listens.
    const int on = 1;
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in addr = loopback(port);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    return ::listen(s.fd(), 128) == 0;
}

bool probe_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
    Socket s;
    if (!s.valid()) return false;
    const int flags = fcntl(s.fd(), F_GETFL);
    fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK);
    const sockaddr_in addr = loopback(port);
    const int rc = ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    fcntl(s.fd(), F_SETFL, flags);
    if (rc == 0) return true;
    if (errno != EINPROGRESS) return false;

    pollfd pfd{s.fd(), POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int pending = 0;
    socklen_t len = sizeof pending;
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &pending, &len) != 0) return false;
    return pending == 0;
}

}  // namespace fennic::sys
