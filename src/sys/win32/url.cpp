// URLs taken apart by the system's own parser (urlmon's IUri), the one the
// system's browser components share.
#include "sys/url.h"

#include <windows.h>
#include <urlmon.h>

#include <string>

#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace {

class UriRef {
public:
    UriRef() = default;
    ~UriRef() {
        if (uri_ != nullptr) uri_->Release();
    }
    UriRef(const UriRef&) = delete;
    UriRef& operator=(const UriRef&) = delete;
    IUri** out() { return &uri_; }
    IUri* operator->() const { return uri_; }

private:
    IUri* uri_ = nullptr;
};

// One text property of the URI; empty when it has none.
template <typename Getter>
std::string text_of(Getter get) {
    BSTR value = nullptr;
    std::string text;
    if (SUCCEEDED(get(&value)) && value != nullptr) text = win32::to_utf8(std::wstring_view(value, ::SysStringLen(value)));
    ::SysFreeString(value);
    return text;
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

Result<Url> parse_url(const std::string& text) {
    // Taken as written: no trimming of white space around it and no implicit
    // file scheme for a bare path; only absolute URLs are accepted.
    UriRef uri;
    const HRESULT hr = ::CreateUri(win32::to_wide(text).c_str(), Uri_CREATE_NO_PRE_PROCESS_HTML_URI, 0, uri.out());
    if (FAILED(hr)) return make_error("invalid URL: " + win32::system_error_text(static_cast<unsigned long>(hr)));

    Url url;
    url.scheme = ascii_lower(text_of([&](BSTR* v) { return uri->GetSchemeName(v); }));
    if (url.scheme.empty()) return make_error("invalid URL: it names no scheme");
    url.host = ascii_lower(text_of([&](BSTR* v) { return uri->GetHost(v); }));
    // IPv6 literals are compared without their brackets.
    if (url.host.size() >= 2 && url.host.front() == '[' && url.host.back() == ']') {
        url.host = url.host.substr(1, url.host.size() - 2);
    }

    BOOL has_port = FALSE;
    DWORD port = 0;
    if (SUCCEEDED(uri->HasProperty(Uri_PROPERTY_PORT, &has_port)) && has_port && uri->GetPort(&port) == S_OK) {
        url.port = static_cast<int>(port);
    }
    if (url.port < 0) {
        if (url.scheme == "http") url.port = 80;
        if (url.scheme == "https") url.port = 443;
    }

    BOOL has_userinfo = FALSE;
    url.has_userinfo = SUCCEEDED(uri->HasProperty(Uri_PROPERTY_USER_INFO, &has_userinfo)) && has_userinfo;
    url.text = text_of([&](BSTR* v) { return uri->GetAbsoluteUri(v); });
    if (url.text.empty()) url.text = text_of([&](BSTR* v) { return uri->GetDisplayUri(v); });
    return url;
}

}  // namespace fennic::sys
