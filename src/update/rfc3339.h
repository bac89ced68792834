#pragma once
// RFC 3339 date-time text, as the manifest's `pub_date` carries it.
#include <string_view>

#include "common/result.h"

namespace fennic::update {

// Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" with real
// calendar days (leap years counted), second 60 for a leap second, and
// 't'/'z' in lower case as the RFC allows. The error says what is wrong.
Result<void> check_rfc3339(std::string_view text);

}  // namespace fennic::update
