#include "support/loopback_listener.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace fennic::test {

#ifdef _WIN32

LoopbackListener::LoopbackListener(std::uint16_t port) {
    // Winsock must be started before any other socket call; the static runs this once per process,
    // however many listeners are made.
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!ready) return;
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return;
    socket_ = static_cast<std::intptr_t>(s);
    // No option: on Windows SO_REUSEADDR would let this socket share a port
    // that another socket holds, which is not what a busy port means.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(port);
    addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0) return;
    int len = sizeof addr;
    // For port 0 the system chooses the port at bind, and only this call reveals it. The address
    // holds it in network byte order, hence the conversion.
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    port_ = ::ntohs(addr.sin_port);
    listening_ = true;
}

LoopbackListener::~LoopbackListener() {
    if (socket_ != -1) ::closesocket(static_cast<SOCKET>(socket_));
}

std::string LoopbackListener::close_after_a_connection() {
    if (!listening_) return "not listening";
    const SOCKET listener = static_cast<SOCKET>(socket_);
    const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(port_);
    addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    // The system completes the handshake from the listen backlog, so connect returns before accept
    // is called and one thread can play both sides.
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(client);
        return "connect failed";
    }
    const SOCKET accepted = ::accept(listener, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
        ::closesocket(client);
        return "accept failed";
    }
    ::closesocket(accepted);
    ::closesocket(listener);
    // The handle is already closed; -1 keeps the destructor from closing it again.
    socket_ = -1;
    listening_ = false;
    char byte;
    // Zero bytes means the other end closed in order; an error gives a negative value.
    const int read = ::recv(client, &byte, 1, 0);
    ::closesocket(client);
    return read == 0 ? "" : "the client read no end of stream";
}

#else

LoopbackListener::LoopbackListener(std::uint16_t port) {
    // SOCK_CLOEXEC keeps started programs from inheriting the socket, which would hold the port
    // busy after this object is gone.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    socket_ = fd;
    // As Node's listeners do; it also lets the test take ports whose earlier
    // connections still linger.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) return;
    socklen_t len = sizeof addr;
    // Replaces a requested port 0 with the port that bind really took.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    port_ = ntohs(addr.sin_port);
    listening_ = true;
}

LoopbackListener::~LoopbackListener() {
    if (socket_ != -1) ::close(static_cast<int>(socket_));
}

std::string LoopbackListener::close_after_a_connection() {
    if (!listening_) return "not listening";
    const int listener = static_cast<int>(socket_);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        return "connect failed";
    }
    // The connection is already waiting in the backlog, so this does not block for a client.
    const int accepted = ::accept(listener, nullptr, nullptr);
    if (accepted < 0) {
        ::close(client);
        return "accept failed";
    }
    ::close(accepted);
    ::close(listener);
    // Descriptor numbers are reused, so a second close in the destructor could hit an unrelated
    // file.
    socket_ = -1;
    listening_ = false;
    char byte;
    const auto read = ::read(client, &byte, 1);
    ::close(client);
    return read == 0 ? "" : "the client read no end of stream";
}

#endif

}  // namespace fennic::test
