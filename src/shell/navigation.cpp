/*
 * Decides whether a URL is loaded in the window, handed to the browser or refused. The scheme is
 * extracted first and checked against what the scope permits; only top-level navigation goes on to
 * compare the full origin with the home origin. The variant for a window under notice starts from
 * the top-level verdict and narrows it.
 */
#include "shell/navigation.h"

#include <string>

#include "sys/url.h"

namespace fennic::shell {
namespace {

// The scheme in lower case, or "" when the text does not start with one.
std::string scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool letter = c >= 'a' && c <= 'z';
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return {};
        scheme += c;
    }
    return scheme;
}

bool is_web(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

bool is_home(const Origin& home, std::string_view url) {
    const auto parsed = sys::parse_url(std::string(url));
    // A URL that cannot be parsed is not home, so at top level a web one goes to the browser.
    if (!parsed) return false;
    // The URL parser gives IPv6 hosts without their brackets; origins keep them.
    const std::string host =
        parsed->host.find(':') != std::string::npos ? "[" + parsed->host + "]" : parsed->host;
    return parsed->scheme == home.scheme && host == home.host && parsed->port == home.port;
}

}  // namespace

NavigationVerdict decide_navigation(const Origin& home, std::string_view url, NavigationScope scope) {
    const std::string scheme = scheme_of(url);
    switch (scope) {
        case NavigationScope::TopLevel:
            if (!is_web(scheme)) return NavigationVerdict::Refuse;
            return is_home(home, url) ? NavigationVerdict::Load : NavigationVerdict::OpenInBrowser;
        case NavigationScope::AnyFrame:
            // Frames may also hold about, data and blob documents, which the top level refuses.
            if (is_web(scheme) || scheme == "about" || scheme == "data" || scheme == "blob") {
                return NavigationVerdict::Load;
            }
            return NavigationVerdict::Refuse;
        case NavigationScope::NewWindow:
            return is_web(scheme) ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
    }
    return NavigationVerdict::Refuse;
}

NavigationVerdict decide_navigation_under_notice(const Origin& home, std::string_view url, bool own_load) {
    const NavigationVerdict verdict = decide_navigation(home, url, NavigationScope::TopLevel);
    // Only loading in the window is withheld here; a web link away from home still opens in the
    // browser, whatever `own_load` says.
    if (verdict == NavigationVerdict::Load && !own_load) return NavigationVerdict::Refuse;
    return verdict;
}

}  // namespace fennic::shell
