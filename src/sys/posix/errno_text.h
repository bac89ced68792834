#pragma once
// The text of an errno value, for the POSIX implementations that have one
// in hand after a failed call.
#include <string>
#include <system_error>

#include "sys/system_error.h"

namespace fennic::sys {

inline std::string errno_text(int code) { return system_error_text(std::error_code(code, std::generic_category())); }

}  // namespace fennic::sys
