// The one wording of a stalled exchange; each HTTP client only detects it.
#include "sys/http_client.h"

namespace fennic::sys {

std::string http_stall_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "no data arrived from the server for " + span;
}

}  // namespace fennic::sys
