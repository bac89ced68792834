/*
 * Checks the headers a page supplies as JSON and merges them with the client's own. Requests take
 * the list from read_page_headers, and request_headers adds a default just where the page has not
 * named that header.
 */
#include "update/request_headers.h"

#include <algorithm>

#include "common/text.h"

namespace fennic::update {
namespace {

bool token_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool names(const Headers& headers, std::string_view name) {
    // Both sides are lowered, so a page's "USER-AGENT" counts as "user-agent" and suppresses the
    // default.
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& h) { return ascii_lower(h.first) == ascii_lower(name); });
}

}  // namespace

Result<Headers> read_page_headers(const nlohmann::json& value) {
    Headers headers;
    // A null value means the page gave no headers, which is an empty list and no error.
    if (value.is_null()) return headers;
    if (!value.is_object()) return make_error("invalid `headers`: expected an object of header names and values");
    for (const auto& [name, text] : value.items()) {
        // all_of is true for an empty range, so an empty name needs its own test.
        if (name.empty() || !std::all_of(name.begin(), name.end(), token_char)) {
            return make_error("invalid header name `" + name + "`");
        }
        if (!text.is_string()) return make_error("invalid value of header `" + name + "`: expected a string");
        const auto& s = text.get_ref<const std::string&>();
        // The length 3 is spelled out because the literal would otherwise end at its NUL and leave
        // that character unchecked.
        if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return make_error("invalid value of header `" + name + "`: line breaks and NUL are not allowed");
        }
        headers.emplace_back(name, s);
    }
    return headers;
}

std::string user_agent(std::string_view current_version) {
    return "fennic-updater/" + std::string(current_version);
}

Headers request_headers(const Headers& page_headers, std::string_view default_accept,
                        std::string_view current_version) {
    Headers headers;
    if (!names(page_headers, "accept")) headers.emplace_back("Accept", std::string(default_accept));
    headers.insert(headers.end(), page_headers.begin(), page_headers.end());
    if (!names(page_headers, "user-agent")) headers.emplace_back("User-Agent", user_agent(current_version));
    return headers;
}

}  // namespace fennic::update
