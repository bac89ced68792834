#pragma once
// The text of an error that the operating system reported, in the one form
// every message uses: "{system message} (os error {code})". The code keeps
// its category: errno values are std::generic_category, Windows error codes
// std::system_category, so the message is the one the system has for it.
// Implementations: both platforms: sys/system_error.cpp.
#include <string>
#include <system_error>

namespace fennic::sys {

std::string system_error_text(const std::error_code& error);

}  // namespace fennic::sys
