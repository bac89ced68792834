/*
 * Runs choose_port with a real loopback test and logs the result. The port is not reserved:
 * another program may still take it before the child binds, which wait_for_server checks for.
 */
#include "server/port_selection.h"

#include <string>

#include "server/port_memory.h"
#include "sys/loopback.h"

namespace fennic::server {

Result<std::uint16_t> find_available_port(const LogLine& log, std::optional<std::uint16_t> remembered) {
    const auto port = choose_port(remembered, &sys::can_listen_on_loopback);
    if (!port) {
        return make_error("No available port found in range " + std::to_string(kFirstPort) + "-" +
                          std::to_string(kLastPort));
    }
    log("start_server: selected_port=" + std::to_string(*port));
    return *port;
}

}  // namespace fennic::server
