#pragma once
// The update endpoint: the https rule and the template variables that an
// endpoint URL may carry.
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::update {

struct TemplateValues {
    std::string current_version;
    std::string target;
    std::string arch;
    std::string bundle_type;
};

// The URL with "{{current_version}}", "{{target}}", "{{arch}}" and
// "{{bundle_type}}" replaced, also where the braces are percent-encoded
// ("%7B%7Btarget%7D%7D", either letter case of the hex digits).
std::string fill_endpoint_template(std::string_view url, const TemplateValues& values);

// The endpoint when it uses https (scheme compared without regard to letter
// case), else the refusal text.
Result<void> require_secure_endpoint(std::string_view url);

}  // namespace fennic::update
