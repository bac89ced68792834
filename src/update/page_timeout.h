#pragma once
// The `timeout` a page may give a check or a download: a bound, in
// milliseconds, on the whole exchange.
#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace fennic::update {

// The longest timeout a page may give (about 31 years): any more would
// overflow the clocks' arithmetic.
inline constexpr double kMaxPageTimeoutMs = 1e12;

// Null or absent: no timeout of the page's own. Otherwise a number of
// milliseconds above 0 and at most kMaxPageTimeoutMs, a fraction rounded up.
// A timeout of 0 is refused with the negative ones: the HTTP clients do not
// agree on it (libcurl reads it as no limit at all, which would lift the
// check's own limit; WinHTTP as a limit already past), and no exchange fits
// in no time.
Result<std::optional<std::chrono::milliseconds>> read_page_timeout(const nlohmann::json& value);

}  // namespace fennic::update
