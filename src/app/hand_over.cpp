/*
 * Turns the identifier, the current folder and the command line into a claim request, and maps the
 * answer to an exit status.
 */
#include "app/hand_over.h"

#include "app/startup_log.h"
#include "sys/command_line.h"
#include "sys/handover_text.h"

namespace fennic::app {

sys::InstanceClaimRequest instance_claim_request(const std::string& identifier) {
    sys::InstanceClaimRequest request;
    request.names = sys::instance_names(identifier);
    request.handover = sys::build_handover_bytes(sys::current_dir_text(), sys::command_line());
    return request;
}

std::optional<int> hand_over_to_running_instance(const std::string& identifier) {
    auto handed = sys::hand_over_to_running_instance(instance_claim_request(identifier));
    if (!handed) {
        append_startup_log("single-instance: " + handed.error());
        return 1;
    }
    // False inside a successful result means that nobody took the hand-over, so start-up goes on.
    if (*handed) return 0;
    return std::nullopt;
}

}  // namespace fennic::app
