#pragma once
// Where the server's start-up steps write their lines: the program passes its
// startup log in, so this layer knows nothing of where the lines end up.
#include <functional>
#include <string_view>

namespace fennic::server {

using LogLine = std::function<void(std::string_view line)>;

}  // namespace fennic::server
