// The port test and the readiness probe on Winsock.
#include "sys/loopback.h"

#include <winsock2.h>

#include "sys/win32/winsock.h"

namespace fennic::sys {
namespace {

class Socket {
public:
    // Not inherited by child processes: the server started later must not
    // hold a copy of a probe socket.
    Socket()
        : s_(win32::winsock_ready() ? ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)
                                    : INVALID_SOCKET) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return s_; }
    bool valid() const { return s_ != INVALID_SOCKET; }

private:
    SOCKET s_;
};

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(port);
    addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return addr;
}

bool set_blocking(SOCKET s, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    return ::ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

}  // namespace

bool can_listen_on_loopback(std::uint16_t port) {
    Socket s;
    if (!s.valid()) return false;
    // No option first: Windows lets a plain bind take a port whose earlier
    // connections linger, and refuses it while anything listens there.
    const sockaddr_in addr = loopback(port);
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    return ::listen(s.get(), 128) == 0;
}

bool probe_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
    Socket s;
    if (!s.valid() || !set_blocking(s.get(), false)) return false;
    const sockaddr_in addr = loopback(port);
    const int rc = ::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int error = rc == 0 ? 0 : ::WSAGetLastError();
    set_blocking(s.get(), true);
    if (rc == 0) return true;
    if (error != WSAEWOULDBLOCK) return false;

    // Winsock reports a finished connect as writable and a refused one in
    // the exception set.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s.get(), &writable);
    FD_SET(s.get(), &failed);
    const long long ms = limit.count() < 0 ? 0 : limit.count();
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    if (::select(0, nullptr, &writable, &failed, &wait) <= 0) return false;
    if (FD_ISSET(s.get(), &writable)) return true;
    int pending = 0;
    int len = sizeof pending;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &len) != 0) return false;
    return pending == 0;
}

}  // namespace fennic::sys
