/*
 * Fills the template variables of an endpoint URL and refuses URLs that do not start with https.
 * Filling makes two passes for each variable, one for plain braces and one for percent-encoded
 * ones, and each pass works on the text the previous one left.
 */
#include "update/endpoint.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace fennic::update {
namespace {

// Replaces every occurrence of `name` enclosed in `open` and `close`, where
// the two may be written in any letter case (only hex digits differ).
void replace_variable(std::string& text, std::string_view open, std::string_view close, std::string_view name,
                      std::string_view value) {
    // The search runs on the lower-case copy while the pieces are cut from the original, so
    // offsets must mean the same in both.
    const std::string lower = ascii_lower(text);
    std::string out;
    std::size_t from = 0;
    const std::string pattern = std::string(open) + std::string(name) + std::string(close);
    const std::string lower_pattern = ascii_lower(pattern);
    for (std::size_t at = lower.find(lower_pattern); at != std::string::npos;
         at = lower.find(lower_pattern, at + pattern.size())) {
        // The variable name itself is case-sensitive.
        if (text.compare(at + open.size(), name.size(), name) != 0) continue;
        out.append(text, from, at - from);
        out.append(value);
        from = at + pattern.size();
    }
    // A match at position 0 already moves from to the pattern's length, so 0 means nothing was
    // replaced. In "{{target}}/x" it becomes 10, and "/x" is appended after the value.
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::string fill_endpoint_template(std::string_view url, const TemplateValues& values) {
    std::string text(url);
    const std::array<std::pair<std::string_view, const std::string*>, 4> variables{{
        {"current_version", &values.current_version},
        {"target", &values.target},
        {"arch", &values.arch},
        {"bundle_type", &values.bundle_type},
    }};
    for (const auto& [name, value] : variables) {
        replace_variable(text, "{{", "}}", name, *value);
        replace_variable(text, "%7B%7B", "%7D%7D", name, *value);
    }
    return text;
}

Result<void> require_secure_endpoint(std::string_view url) {
    if (ascii_lower(std::string(url.substr(0, 8))) == "https://") return {};
    return make_error("The configured updater endpoint must use a secure protocol like `https`.");
}

}  // namespace fennic::update
