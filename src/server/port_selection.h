#pragma once
// The server's port: the remembered port of the last start when it can be
// bound on 127.0.0.1 at this moment, else the lowest port of 5000-5010 that
// can (port_memory.h).
#include <cstdint>
#include <optional>

#include "common/result.h"
#include "server/log_line.h"

namespace fennic::server {

inline constexpr std::uint16_t kFirstPort = 5000;
inline constexpr std::uint16_t kLastPort = 5010;

// Logs "start_server: selected_port={port}" on success.
Result<std::uint16_t> find_available_port(const LogLine& log, std::optional<std::uint16_t> remembered = std::nullopt);

}  // namespace fennic::server
