#pragma once
// One running instance per user. The first launch claims the instance and
// answers hand-over messages on the main loop until its guard is destroyed;
// a later launch sends its hand-over message to it and waits for the answer.
// Linux: a lock file and a Unix socket in the user's runtime folder (or a
// private folder of the user's under the temporary directory). Windows: a
// named mutex and a hidden window receiving WM_COPYDATA.
// Implementations: Linux: sys/posix/single_instance.cpp (with instance_client,
// instance_listener, handover_frame); Windows: sys/win32/single_instance.cpp (with
// handover_window).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "sys/handover_text.h"

namespace fennic::sys {

struct HandOverMessage {
    std::uint32_t tag = 0;
    std::string data;  // the bytes as sent
};

// Holds the instance; destroying it lets go (and removes what it created).
// Destroy it on the thread that claimed: on Windows the hand-over window and
// the mutex belong to that thread.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

enum class ClaimOutcome {
    Running,     // this launch is the running instance; the guard is set
    HandedOver,  // another instance runs and has taken the hand-over
    Ordinary,    // no guard could be set up: carry on without one
};

struct InstanceClaim {
    ClaimOutcome outcome = ClaimOutcome::Ordinary;
    std::unique_ptr<InstanceGuard> guard;
};

struct InstanceClaimRequest {
    InstanceNames names;
    std::string handover;  // the bytes to send when another instance runs
    // Called on the main loop for every message the running instance receives.
    std::function<void(const HandOverMessage&)> on_handover;
    // How long a later launch waits for the running instance to answer: it
    // answers only between other work on its main loop, and its start-up
    // (waiting for the server) can take up to 46 s.
    std::chrono::milliseconds answer_limit{std::chrono::seconds(120)};
};

// An error when another instance runs but did not take the hand-over.
Result<InstanceClaim> claim_single_instance(InstanceClaimRequest request);

// Hands over to the running instance, if one runs, and claims nothing
// (on_handover is not used): for a launch that wants to know before it
// loads what only a running instance needs. True when the running instance
// took the hand-over; false when none runs, and the launch goes on to
// claim_single_instance. Errors as claim_single_instance's.
Result<bool> hand_over_to_running_instance(const InstanceClaimRequest& request);

}  // namespace fennic::sys
