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

// How a pause between probes is spent: called with the time the pause ends,
// it may return early (the rest of the pause is then slept) or late (the
// next probe then follows at once). By default the pause is slept.
using PauseUntil = std::function<void(std::chrono::steady_clock::time_point)>;

Result<void> wait_for_server(std::uint16_t port, std::chrono::milliseconds deadline,
                             const PauseUntil& pause = {});

}  // namespace fennic::server
