#pragma once
// A launch that finds the program running hands over to it before it loads
// anything a window needs: the toolkit, the web engine, the server and the
// update client are not touched on that road.
#include <optional>
#include <string>

#include "sys/single_instance.h"

namespace fennic::app {

// What the single-instance guard sends: this launch's folder and arguments.
sys::InstanceClaimRequest instance_claim_request(const std::string& identifier);

// The exit status of this launch when it ends here: 0 when the running
// instance took the hand-over, 1 when one runs but did not take it (logged
// as the guard logs it). Nothing when no instance runs.
std::optional<int> hand_over_to_running_instance(const std::string& identifier);

}  // namespace fennic::app
