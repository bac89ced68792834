#pragma once
// Waiting until the embedded server answers on 127.0.0.1, and making sure the
// answer comes from our own child and not from another program that took the
// port between the port test and the child's bind.
#include <chrono>
#include <cstdint>
#include <functional>

#include "common/result.h"

namespace fennic::server {

inline constexpr std::chrono::milliseconds kProbeLimit{700};
inline constexpr std::chrono::milliseconds kProbePause{500};

// `meanwhile` runs once, inside the first pause between probes, and the pause
// ends when it would have ended without it: the caller's own preparations
// overlap the server's start instead of following it.
Result<void> wait_for_server(std::uint16_t port, std::chrono::milliseconds deadline,
                             std::function<void()> meanwhile = {});

}  // namespace fennic::server
