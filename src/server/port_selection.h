#pragma once
// The server's port: the lowest port of 5000-5010 that can be bound on
// 127.0.0.1 at this moment.
#include <cstdint>

#include "common/result.h"
#include "server/log_line.h"

namespace fennic::server {

inline constexpr std::uint16_t kFirstPort = 5000;
inline constexpr std::uint16_t kLastPort = 5010;

// Logs "start_server: selected_port={port}" on success.
Result<std::uint16_t> find_available_port(const LogLine& log);

}  // namespace fennic::server
