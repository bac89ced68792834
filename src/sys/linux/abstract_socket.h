#pragma once
// The address of a Unix socket in Linux's abstract namespace: the name
// follows a NUL byte, so the socket exists in no folder and goes with its
// last descriptor. The page-call socket and the web processes' end of it
// meet there.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace fennic::sys {

// Names longer than the address takes give nothing.
struct AbstractSocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

inline std::optional<AbstractSocketAddress> abstract_socket_address(std::string_view name) {
    AbstractSocketAddress made;
    if (name.size() + 1 > sizeof made.address.sun_path) return std::nullopt;
    made.address.sun_family = AF_UNIX;
    std::memcpy(made.address.sun_path + 1, name.data(), name.size());
    made.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return made;
}

}  // namespace fennic::sys
