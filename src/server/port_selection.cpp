/*
 * Tries the ports upwards and returns the first that can be listened on; it is not reserved, so
 * another program may still take it before the server does.
 */
#include "server/port_selection.h"

#include <string>

#include "sys/loopback.h"

namespace fennic::server {

Result<std::uint16_t> find_available_port(const LogLine& log) {
    // Both ends are included: 5000 to 5010 gives eleven tries.
    for (unsigned port = kFirstPort; port <= kLastPort; ++port) {
        if (sys::can_listen_on_loopback(static_cast<std::uint16_t>(port))) {
            log("start_server: selected_port=" + std::to_string(port));
            return static_cast<std::uint16_t>(port);
        }
    }
    return make_error("No available port found in range " + std::to_string(kFirstPort) + "-" +
                      std::to_string(kLastPort));
}

}  // namespace fennic::server
