#pragma once
// The headers of the update client's requests: its own Accept unless the
// page names one, the page's headers, and a User-Agent naming the client.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace fennic::update {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The page's `headers` object: names are HTTP tokens, values strings
// without line breaks or NUL (they would smuggle in headers of their own).
Result<Headers> read_page_headers(const nlohmann::json& value);

// "fennic-updater/{version}"
std::string user_agent(std::string_view current_version);

// Accept `default_accept` first unless the page names an Accept header in
// any letter case, then the page's headers, then the User-Agent unless the
// page names its own.
Headers request_headers(const Headers& page_headers, std::string_view default_accept,
                        std::string_view current_version);

}  // namespace fennic::update
