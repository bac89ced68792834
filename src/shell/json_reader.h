#pragma once
// Reading the JSON text of a call. The bridge parses every call, including
// ones that carry tens of megabytes in a single string, so strings are
// copied in runs rather than character by character. Nesting is limited
// while reading, so hostile input costs neither stack nor memory.
#include <string_view>

#include <nlohmann/json.hpp>

namespace fennic::shell {

enum class JsonFault { None, NotJson, TooDeep };

// Parses one JSON value (RFC 8259) filling the whole text, white space
// around it allowed. Strings must be valid UTF-8. An escaped UTF-16
// surrogate without its partner (which JSON.stringify writes for a lone
// surrogate) becomes U+FFFD. In an object a later duplicate key wins.
// Non-negative integers become unsigned numbers, negative ones signed, and
// others (or ones too large) floating point. More than `max_depth` nested
// arrays and objects is TooDeep.
JsonFault read_json(std::string_view text, int max_depth, nlohmann::json& out);

}  // namespace fennic::shell
