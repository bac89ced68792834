/*
 * Parses text with GLib and copies the pieces into a Url that owns its strings, with scheme and
 * host in lower case. GLib's own message becomes the error when parsing fails.
 */
#include "sys/url.h"

#include <glib.h>

#include <algorithm>

namespace fennic::sys {

Result<Url> parse_url(const std::string& text) {
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
    if (uri == nullptr) {
        std::string message = error != nullptr ? error->message : "invalid URL";
        if (error != nullptr) g_error_free(error);
        return make_error(message);
    }
    Url url;
    url.scheme = g_uri_get_scheme(uri);
    std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(static_cast<gchar>(c))); });
    if (const char* host = g_uri_get_host(uri)) {
        gchar* lower = g_ascii_strdown(host, -1);
        url.host = lower;
        g_free(lower);
    }
    url.port = g_uri_get_port(uri);
    if (url.port < 0) {
        if (url.scheme == "http") url.port = 80;
        if (url.scheme == "https") url.port = 443;
    }
    url.has_userinfo = g_uri_get_userinfo(uri) != nullptr;
    gchar* normalised = g_uri_to_string(uri);
    url.text = normalised;
    g_free(normalised);
    g_uri_unref(uri);
    return url;
}

}  // namespace fennic::sys
