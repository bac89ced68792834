#pragma once
// Absolute URLs taken apart into the pieces that matter for comparing them.
// The parsing is the system's (GLib's GUri on Linux); a platform without one
// brings its own implementation.
// Implementations: Linux: sys/gtk/url.cpp; Windows: sys/win32/url.cpp.
#include <optional>
#include <string>

#include "common/result.h"

namespace fennic::sys {

struct Url {
    std::string scheme;  // lower case
    std::string host;    // lower case; IPv6 without brackets
    int port = -1;       // the explicit port, or the scheme's default, or -1
    bool has_userinfo = false;
    std::string text;    // the normalised text
};

// Parses an absolute URL; the error is the parser's description.
Result<Url> parse_url(const std::string& text);

}  // namespace fennic::sys
