/*
 * Tests the lookup of TCP listeners by port against real sockets of the test process. bind_socket
 * lets the kernel choose a free port and records that port and the socket's inode; the tests pass
 * the port to tcp_listeners_on and compare inodes. Bound owns the descriptor, so the socket stays
 * open during the lookup.
 */
#include "sys/linux/socket_diag.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "sys/posix/unique_fd.h"

namespace fennic::sys::diag {
namespace {

struct Bound {
    UniqueFd fd;
    std::uint16_t port = 0;
    unsigned long inode = 0;
};

// A socket of this process bound to `address` on a free port, listening or not.
Bound bind_socket(int family, const std::string& address, bool listen) {
    Bound bound{UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0))};
    // EXPECT throughout, since gtest's ASSERT macros work only in functions returning void; after
    // a failure the function carries on.
    EXPECT_TRUE(bound.fd.valid());
    // Zeroed storage leaves the port at 0, which makes bind choose a free one.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
        addr->sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &addr->sin_addr);
        length = sizeof(sockaddr_in);
    } else {
        auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
        addr->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, address.c_str(), &addr->sin6_addr);
        length = sizeof(sockaddr_in6);
    }
    EXPECT_EQ(::bind(bound.fd.get(), reinterpret_cast<sockaddr*>(&storage), length), 0);
    if (listen) {
        EXPECT_EQ(::listen(bound.fd.get(), 4), 0);
    }
    // Replaces the requested address with the bound one, which holds the chosen port.
    EXPECT_EQ(::getsockname(bound.fd.get(), reinterpret_cast<sockaddr*>(&storage), &length), 0);
    bound.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    struct stat info {};
    // For a socket, st_ino is the number the kernel's socket tables list it under.
    EXPECT_EQ(::fstat(bound.fd.get(), &info), 0);
    bound.inode = info.st_ino;
    return bound;
}

struct Case {
    const char* name;
    int family;
    const char* address;
    std::string bytes;  // the bound address as the kernel reports it
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SocketDiag : public ::testing::TestWithParam<Case> {};

// A listener shows with its own inode and bound address, whatever its family.
TEST_P(SocketDiag, ListenerIsReportedWithItsInodeAndAddress) {
    const Case& c = GetParam();
    Bound listener = bind_socket(c.family, c.address, true);
    auto found = tcp_listeners_on(listener.port);
    ASSERT_TRUE(found.ok()) << found.error();
    // Matched by inode, as another socket may listen on the same port at a different address.
    const auto mine = std::find_if(found->begin(), found->end(),
                                   [&](const Listener& l) { return l.inode == listener.inode; });
    ASSERT_NE(mine, found->end());
    EXPECT_EQ(mine->ipv6, c.family == AF_INET6);
    EXPECT_EQ(mine->address, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Families, SocketDiag,
    ::testing::Values(Case{"loopback4", AF_INET, "127.0.0.1", std::string("\x7f\0\0\x01", 4)},
                      Case{"any6", AF_INET6, "::", std::string(16, '\0')}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A socket that is bound but does not listen, and a port nothing holds, give
// no listener; neither does a listener on another port.
TEST(SocketDiagEmpty, OnlyListenersOnThePortAreReported) {
    Bound bound = bind_socket(AF_INET, "127.0.0.1", false);
    Bound elsewhere = bind_socket(AF_INET, "127.0.0.1", true);
    auto found = tcp_listeners_on(bound.port);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_TRUE(found->empty());
    // The same lookup does find the second socket, so the empty answer above comes from the
    // missing listen().
    auto other = tcp_listeners_on(elsewhere.port);
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_EQ(other->size(), 1u);
    EXPECT_EQ(other->front().inode, elsewhere.inode);
}

}  // namespace
}  // namespace fennic::sys::diag
