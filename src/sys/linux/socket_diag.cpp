#include "sys/linux/socket_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"

namespace fennic::sys::diag {
namespace {

constexpr unsigned kTcpListen = 10;  // the kernel's TCP_LISTEN state

// NLMSG_OK and NLMSG_NEXT, with the lengths kept unsigned.
bool whole_message(const nlmsghdr* part, std::size_t left) {
    return left >= sizeof(nlmsghdr) && part->nlmsg_len >= sizeof(nlmsghdr) && part->nlmsg_len <= left;
}

nlmsghdr* next_message(nlmsghdr* part, std::size_t& left) {
    const std::size_t step = NLMSG_ALIGN(part->nlmsg_len);
    left = step < left ? left - step : 0;
    return reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(part) + step);
}

Result<void> ask_family(int fd, std::uint8_t family, std::uint16_t port, std::vector<Listener>& found) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << kTcpListen;
    // The kernel skips listeners on other ports itself.
    message.request.id.idiag_sport = htons(port);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        return make_error("Failed to ask the kernel for listening sockets: " + errno_text(errno));
    }
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return make_error("Failed to read the kernel's listening sockets: " + errno_text(errno));
        }
        std::size_t left = static_cast<std::size_t>(got);
        for (auto* part = reinterpret_cast<nlmsghdr*>(buffer); whole_message(part, left);
             part = next_message(part, left)) {
            if (part->nlmsg_type == NLMSG_DONE) return {};
            if (part->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(part));
                if (part->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return make_error("truncated netlink error");
                return make_error("Failed to read the kernel's listening sockets: " + errno_text(-error->error));
            }
            if (part->nlmsg_type != SOCK_DIAG_BY_FAMILY || part->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                continue;
            }
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
            if (socket->idiag_state != kTcpListen || ntohs(socket->id.idiag_sport) != port) continue;
            Listener listener;
            listener.ipv6 = socket->idiag_family == AF_INET6;
            listener.address.assign(reinterpret_cast<const char*>(socket->id.idiag_src), listener.ipv6 ? 16 : 4);
            listener.inode = socket->idiag_inode;
            found.push_back(std::move(listener));
        }
        if (got == 0) return {};
    }
}

}  // namespace

Result<std::vector<Listener>> tcp_listeners_on(std::uint16_t port) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0) return make_error("Failed to open the kernel's socket diagnostics: " + errno_text(errno));
    std::vector<Listener> found;
    FENNIC_CHECK(ask_family(fd.get(), AF_INET, port, found));
    FENNIC_CHECK(ask_family(fd.get(), AF_INET6, port, found));
    return found;
}

}  // namespace fennic::sys::diag
