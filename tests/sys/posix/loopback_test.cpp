#include "sys/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fennic::sys {
namespace {

int listener_on_free_port(std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Node's listeners set this option; their lingering connections carry it.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

TEST(Loopback, PortOfAServerThatJustClosedIsFreeButAListeningPortIsNot) {
    std::uint16_t port = 0;
    const int listener = listener_on_free_port(port);
    EXPECT_FALSE(can_listen_on_loopback(port));

    // The server side closes first, as a stopped server does: its end of
    // the connection lingers in TIME_WAIT on the port.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    close(accepted);
    close(listener);
    char byte;
    EXPECT_EQ(read(client, &byte, 1), 0);
    close(client);

    EXPECT_TRUE(can_listen_on_loopback(port));
    EXPECT_FALSE(probe_loopback(port, std::chrono::milliseconds(700)));
}

}  // namespace
}  // namespace fennic::sys
