/*
 * Reads a timeout from JSON into whole milliseconds, with an empty optional for null and an error
 * for other types or values out of range.
 */
#include "update/page_timeout.h"

#include <cmath>
#include <cstdint>

namespace fennic::update {

Result<std::optional<std::chrono::milliseconds>> read_page_timeout(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<std::chrono::milliseconds>();
    if (!value.is_number()) return make_error("expected milliseconds as a number");
    const double ms = value.get<double>();
    // Written as a negation so that NaN is refused too.
    if (!(ms > 0)) return make_error("expected more than 0 milliseconds");
    if (ms > kMaxPageTimeoutMs) return make_error("expected at most 1000000000000 milliseconds");
    // Rounding up turns 0.2 into 1, so an accepted value never becomes 0.
    return std::optional(std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(ms))));
}

}  // namespace fennic::update
