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
// The longest wait after a failed probe. It ends early when the child
// starts listening, which is looked for this often meanwhile.
inline constexpr std::chrono::milliseconds kProbePause{500};
inline constexpr std::chrono::milliseconds kListenerWatchInterval{10};

// How a pause between probes is spent, one slice at a time: called with the
// time the slice ends, it may return early (the rest of the slice is then
// slept) or late (the listener is then looked for at once). By default the
// slices are slept.
using PauseUntil = std::function<void(std::chrono::steady_clock::time_point)>;

Result<void> wait_for_server(std::uint16_t port, std::chrono::milliseconds deadline,
                             const PauseUntil& pause = {});

}  // namespace fennic::server
