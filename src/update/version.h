#pragma once
// Semantic versions as the update manifest and the program carry them, and
// the rule that decides whether an offered version is an update.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace fennic::update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::vector<std::string> build;        // build metadata identifiers

    // "1.2.3-beta.1+exp.7"
    std::string text() const;
};

// A semantic version; leading 'v' characters are dropped first ("vv1.0.0" is
// 1.0.0). Numeric parts have no leading zeros.
Result<Version> parse_version(std::string_view text);

// Field by field: major, minor, patch, the pre-release part (a version with
// one ranks below the same version without; identifiers compare numerically
// when both are numbers, numbers below words, a shorter list below a longer
// one with the same start), then the build metadata the same way, except
// that no metadata ranks below some. Negative, zero or positive.
int compare(const Version& a, const Version& b);

// Without allowing downgrades only a greater version is an update; with it,
// any version that differs from the current one is.
bool is_update(const Version& current, const Version& offered, bool allow_downgrades);

}  // namespace fennic::update
