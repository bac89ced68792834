#include "common/windows_file_name.h"

#include <array>

namespace fennic {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The digits that follow COM and LPT in a device name: 0-9 and the
// superscripts one, two and three (in UTF-8), which Windows also maps.
bool is_device_digit(std::string_view digit) {
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool is_device_name(std::string_view stem) {
    constexpr std::array<std::string_view, 6> kPlain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const auto name : kPlain) {
        if (equal_ignoring_case(stem, name)) return true;
    }
    if (stem.size() < 4) return false;
    const std::string_view prefix = stem.substr(0, 3);
    return (equal_ignoring_case(prefix, "com") || equal_ignoring_case(prefix, "lpt")) &&
           is_device_digit(stem.substr(3));
}

}  // namespace

std::optional<std::string> windows_name_fault(std::string_view part) {
    if (part == "." || part == "..") return std::nullopt;
    if (part.find(':') != std::string_view::npos) {
        return "a ':' in a name would write a hidden data stream on Windows";
    }
    if (!part.empty() && (part.back() == '.' || part.back() == ' ')) {
        return "Windows drops a trailing dot or blank from a name";
    }
    // The device is what comes before the first dot, blanks before that
    // dot ignored: "nul", "NUL.txt", "nul .txt" and "com1.tar.gz" all open
    // a device.
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    if (is_device_name(stem)) {
        return "'" + std::string(stem) + "' is a device name on Windows";
    }
    return std::nullopt;
}

}  // namespace fennic
