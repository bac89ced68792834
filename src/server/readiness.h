#pragma once
// Waiting until the embedded server answers on 127.0.0.1, and making sure the
// answer comes from our own child and not from another program that took the
// port between the port test and the child's bind.
#include <chrono>
#include <cstdint>

#include "common/result.h"

namespace fennic::server {

inline constexpr std::chrono::milliseconds kProbeLimit{700};
inline constexpr std::chrono::milliseconds kProbePause{500};

Result<void> wait_for_server(std::uint16_t port, std::chrono::milliseconds deadline);

}  // namespace fennic::server
