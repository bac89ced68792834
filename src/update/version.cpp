/*
 * Turns version text into numbers and identifier lists, writes them back as text, and ranks two
 * versions. parse_version cuts the build part off first, then the pre-release part, then reads the
 * three numbers; whichever piece is refused, the error quotes the input as it was given. Numeric
 * identifiers stay text, and ranking them by length relies on parsing having refused leading zeros
 * in the pre-release part. is_update only adds the downgrade rule to the result of compare.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

namespace fennic::update {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

Result<std::uint64_t> numeric_part(std::string_view part, const char* name) {
    if (!all_digits(part)) return make_error(std::string("the ") + name + " version is not a number");
    // A lone "0" passes; "01" does not.
    if (part.size() > 1 && part[0] == '0') {
        return make_error(std::string("the ") + name + " version has a leading zero");
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The characters are known to be digits, so what can still fail is a value above
    // 18446744073709551615, the largest that 64 bits hold.
    if (ec != std::errc() || end != part.data() + part.size()) {
        return make_error(std::string("the ") + name + " version is too large");
    }
    return value;
}

// The loop body runs at least once, so empty text yields one empty identifier and is refused, as
// are "a..b" and a trailing dot.
Result<std::vector<std::string>> identifiers(std::string_view text, bool pre_release) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        const char* part = pre_release ? "pre-release" : "build metadata";
        if (!identifier_chars(id)) return make_error(std::string("empty or invalid ") + part + " identifier");
        // "1.0.0-01" is refused, while "0a" passes because it is no number, and build metadata may
        // be "01".
        if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') {
            return make_error("numeric pre-release identifier with a leading zero");
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

int compare_identifier(const std::string& a, const std::string& b) {
    const bool na = all_digits(a);
    const bool nb = all_digits(b);
    if (na && nb) {
        // Without leading zeros a longer number is a larger one.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        // Digit strings of equal length sort as text just as they do as numbers. Nothing is
        // converted, so an identifier too long for 64 bits still compares.
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (na != nb) return na ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const int c = compare_identifier(a[i], b[i]); c != 0) return c;
    }
    // The shared start is equal here: "beta" ranks below "beta.1".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

template <typename T>
int three_way(const T& a, const T& b) {
    // Subtracting instead would wrap for these unsigned fields: 1 - 2 is a huge positive number.
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::string Version::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    const auto join = [&out](char lead, const std::vector<std::string>& ids) {
        // Without identifiers the lead character is left out too, since parse_version refuses
        // "1.2.3-".
        if (ids.empty()) return;
        out += lead;
        for (std::size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? "" : ".") + ids[i];
    };
    join('-', pre_release);
    join('+', build);
    return out;
}

Result<Version> parse_version(std::string_view text) {
    const std::string_view original = text;
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    const auto fail = [original](const std::string& why) {
        return make_error("invalid version `" + std::string(original) + "`: " + why);
    };

    std::string_view build_text;
    bool has_build = false;
    // The '+' has to be looked for before the '-', because build metadata may contain dashes:
    // "1.0.0+a-b" has the build part "a-b" and no pre-release. The flag keeps "1.0.0+" apart from
    // "1.0.0", so that the empty tail is refused.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        build_text = text.substr(plus + 1);
        text = text.substr(0, plus);
        has_build = true;
    }
    std::string_view pre_text;
    bool has_pre = false;
    // Only the first dash separates: "1.0.0-rc-1" has the single identifier "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre_text = text.substr(dash + 1);
        text = text.substr(0, dash);
        has_pre = true;
    }

    Version v;
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    const char* names[] = {"major", "minor", "patch"};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.', start);
        if ((i < 2) == (dot == std::string_view::npos)) return fail("expected major.minor.patch");
        const auto part = text.substr(start, i < 2 ? dot - start : std::string_view::npos);
        auto number = numeric_part(part, names[i]);
        if (!number) return fail(number.error());
        *fields[i] = *number;
        start = dot + 1;
    }
    if (has_pre) {
        auto ids = identifiers(pre_text, true);
        if (!ids) return fail(ids.error());
        v.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = identifiers(build_text, false);
        if (!ids) return fail(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

int compare(const Version& a, const Version& b) {
    if (const int c = three_way(a.major, b.major); c != 0) return c;
    if (const int c = three_way(a.minor, b.minor); c != 0) return c;
    if (const int c = three_way(a.patch, b.patch); c != 0) return c;
    // Needed before the lists are compared: compare_lists ranks an empty list lowest, which would
    // put 1.0.0 below 1.0.0-beta.
    if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
    if (const int c = compare_lists(a.pre_release, b.pre_release); c != 0) return c;
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
    return compare_lists(a.build, b.build);
}

bool is_update(const Version& current, const Version& offered, bool allow_downgrades) {
    // The offered version goes first, so a positive result means newer. Build metadata counts as
    // well: 1.0.0+1 is an update for 1.0.0.
    const int c = compare(offered, current);
    return allow_downgrades ? c != 0 : c > 0;
}

}  // namespace fennic::update
