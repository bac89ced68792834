#include "shell/origin.h"

#include <algorithm>
#include <charconv>

namespace fennic::shell {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

// scheme "://" at the front of `text`; the rest is left in `text`.
std::optional<std::string> take_scheme(std::string_view& text) {
    const auto end = text.find("://");
    if (end == std::string_view::npos || end == 0 || !is_alpha(text[0])) return std::nullopt;
    std::string scheme;
    for (char c : text.substr(0, end)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += lower(c);
    }
    text.remove_prefix(end + 3);
    return scheme;
}

// A bracketed IPv6 address or a name of letters, digits, dots and hyphens.
std::optional<std::string> take_host(std::string_view& text) {
    std::string host;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close < 3) return std::nullopt;
        for (char c : text.substr(1, close - 1)) {
            const char l = lower(c);
            if (!is_digit(l) && !(l >= 'a' && l <= 'f') && l != ':' && l != '.') return std::nullopt;
            host += l;
        }
        text.remove_prefix(close + 1);
        return "[" + host + "]";
    }
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_alpha(c) && !is_digit(c) && c != '.' && c != '-') break;
        host += lower(c);
    }
    if (host.empty()) return std::nullopt;
    text.remove_prefix(i);
    return host;
}

std::optional<int> parse_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    int port = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (port > 65535) return std::nullopt;
    return port;
}

}  // namespace

std::string origin_text(const Origin& origin) {
    std::string text = origin.scheme + "://" + origin.host;
    if (origin.port >= 0 && origin.port != default_port(origin.scheme)) text += ":" + std::to_string(origin.port);
    return text;
}

std::optional<Origin> parse_origin(std::string_view text) {
    auto scheme = take_scheme(text);
    if (!scheme) return std::nullopt;
    auto host = take_host(text);
    if (!host) return std::nullopt;
    Origin origin{*scheme, *host, default_port(*scheme)};
    if (!text.empty()) {
        if (text[0] != ':') return std::nullopt;
        const auto port = parse_port(text.substr(1));
        if (!port) return std::nullopt;
        origin.port = *port;
    }
    return origin;
}

Result<RemotePattern> parse_remote_pattern(std::string_view text) {
    const std::string original(text);
    auto scheme = take_scheme(text);
    if (!scheme) return make_error("invalid remote address pattern: " + original + " (no scheme)");
    auto host = take_host(text);
    if (!host) return make_error("invalid remote address pattern: " + original + " (no host)");
    RemotePattern pattern{*scheme, *host, default_port(*scheme)};
    if (!text.empty() && text[0] == ':') {
        const auto end = text.find('/');
        const std::string_view port = text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
        if (port == "*") {
            pattern.port = std::nullopt;
        } else if (const auto number = parse_port(port)) {
            pattern.port = *number;
        } else {
            return make_error("invalid remote address pattern: " + original + " (bad port)");
        }
        text.remove_prefix(1 + port.size());
    } else if (pattern.port == -1) {
        pattern.port = std::nullopt;
    }
    if (!text.empty() && text != "/" && text != "/*") {
        return make_error("invalid remote address pattern: " + original + " (only an origin can be matched)");
    }
    return pattern;
}

std::optional<std::string> origin_of_address(std::string_view address) {
    const auto separator = address.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    const auto authority_end = address.find_first_of("/?#", separator + 3);
    const auto authority = address.substr(separator + 3, authority_end == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : authority_end - separator - 3);
    // User information would let "http://127.0.0.1:5003@example.com" pass
    // for a loopback origin in a careless comparison; a document's address
    // never needs it.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string text(address.substr(0, separator + 3));
    text += authority;
    const auto origin = parse_origin(text);
    if (!origin) return std::nullopt;
    return origin_text(*origin);
}

bool matches(const RemotePattern& pattern, const Origin& origin) {
    if (pattern.scheme != origin.scheme || pattern.host != origin.host) return false;
    return !pattern.port || *pattern.port == origin.port;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]") return true;
    // A dotted quad 127.x.y.z, each part a decimal number up to 255.
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        const auto end = std::min(host.find('.', start), host.size());
        const auto part = host.substr(start, end - start);
        const auto value = parse_port(part);
        if (!value || part.size() > 3 || *value > 255) return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

RemotePattern narrowed_to_port(RemotePattern pattern, int port) {
    if (!pattern.port && is_loopback_host(pattern.host)) pattern.port = port;
    return pattern;
}

CallerPolicy CallerPolicy::narrowed_to_port(int port) const {
    CallerPolicy narrowed = *this;
    for (auto& pattern : narrowed.remotes_) pattern = shell::narrowed_to_port(pattern, port);
    return narrowed;
}

Result<CallerPolicy> CallerPolicy::from(const Capability& capability) {
    CallerPolicy policy;
    policy.identifier_ = capability.identifier;
    policy.windows_ = capability.windows;
    policy.local_ = capability.local;
    for (const auto& text : capability.remote_urls) {
        auto pattern = parse_remote_pattern(text);
        if (!pattern) return make_error("capability " + capability.identifier + ": " + pattern.error());
        policy.remotes_.push_back(*pattern);
    }
    return policy;
}

bool CallerPolicy::origin_allowed(std::string_view origin_text) const {
    const auto origin = parse_origin(origin_text);
    if (!origin) return false;
    if (local_) {
        const auto own = parse_origin(kOwnContentOrigin);
        if (own && own->scheme == origin->scheme && own->host == origin->host && own->port == origin->port) {
            return true;
        }
    }
    return std::any_of(remotes_.begin(), remotes_.end(),
                       [&](const RemotePattern& pattern) { return matches(pattern, *origin); });
}

Result<void> CallerPolicy::check(const CallerStamp& caller) const {
    if (std::find(windows_.begin(), windows_.end(), caller.window_label) == windows_.end()) {
        return make_error("calls from the window `" + caller.window_label + "` are not allowed by capability `" +
                          identifier_ + "`");
    }
    if (!caller.top_frame) return make_error("calls from a frame inside the page are not allowed");
    if (!origin_allowed(caller.origin)) {
        return make_error("calls from the origin `" + caller.origin + "` are not allowed by capability `" +
                          identifier_ + "`");
    }
    return {};
}

}  // namespace fennic::shell
