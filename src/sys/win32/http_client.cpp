// The HTTP client on WinHTTP, used synchronously on the caller's thread.
// Redirects are followed here rather than inside WinHTTP, so that each hop's
// scheme is checked (https only when asked) and, with an extra certificate
// bundle, each hop's certificate is verified before anything is read from it.
#include "sys/http_client.h"

#include <windows.h>
#include <winhttp.h>
#include <urlmon.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "sys/win32/extra_roots.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 10;

// WinHTTP's own message for its error codes (they live in winhttp.dll),
// the system's for the others: "{message} (os error {code})".
std::string winhttp_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer),
                                    0, nullptr);
    std::wstring message = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.pop_back();
    }
    std::string text = message.empty() ? "WinHTTP error" : win32::to_utf8(message);
    return text + " (os error " + std::to_string(code) + ")";
}

struct Handle {
    HINTERNET h = nullptr;
    Handle() = default;
    explicit Handle(HINTERNET handle) : h(handle) {}
    ~Handle() {
        if (h != nullptr) ::WinHttpCloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query
};

Result<Target> crack(const std::wstring& url) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return make_error(winhttp_error_text(::GetLastError()));
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return make_error("only http and https addresses can be fetched");
    }
    Target t;
    t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    t.port = parts.nPort;
    t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr) {
        // The fragment stays with the client.
        std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        extra = extra.substr(0, extra.find(L'#'));
        t.path += extra;
    }
    if (t.path.empty()) t.path = L"/";
    return t;
}

// A Location header resolved against the address it came from.
Result<std::wstring> resolve(const std::wstring& base, const std::wstring& location) {
    IUri* base_uri = nullptr;
    HRESULT hr = ::CreateUri(base.c_str(), Uri_CREATE_CANONICALIZE, 0, &base_uri);
    if (FAILED(hr)) return make_error("the redirect address could not be read");
    IUri* combined = nullptr;
    hr = ::CoInternetCombineUrlEx(base_uri, location.c_str(), 0, &combined, 0);
    base_uri->Release();
    if (FAILED(hr)) return make_error("the redirect address could not be read");
    BSTR text = nullptr;
    hr = combined->GetAbsoluteUri(&text);
    combined->Release();
    if (FAILED(hr) || text == nullptr) return make_error("the redirect address could not be read");
    std::wstring out(text, ::SysStringLen(text));
    ::SysFreeString(text);
    return out;
}

std::optional<std::wstring> query_header_text(HINTERNET request, DWORD info) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

bool is_redirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The bundle named by SSL_CERT_FILE; null when the variable is unset or empty.
Result<std::shared_ptr<win32::ExtraRoots>> extra_roots() {
    std::wstring file(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"SSL_CERT_FILE", file.data(), static_cast<DWORD>(file.size()));
    if (length == 0 || length >= file.size()) return std::shared_ptr<win32::ExtraRoots>();
    file.resize(length);
    return win32::ExtraRoots::load(std::filesystem::path(file));
}

class Exchange {
public:
    Exchange(const HttpRequest& request, HttpReceiver& receiver, const std::atomic<bool>* cancel)
        : request_(request), receiver_(receiver), cancel_(cancel) {
        if (request.timeout) deadline_ = Clock::now() + *request.timeout;
    }

    Result<long> run() {
        auto roots = extra_roots();
        if (!roots) return fail(roots.error());
        roots_ = *roots;
        if (auto opened = open_session(); !opened) return fail(opened.error());

        std::wstring url = win32::to_wide(request_.url);
        for (int hop = 0;; ++hop) {
            auto target = crack(url);
            if (!target) return fail(target.error());
            if (request_.https_only && !target->secure) {
                return fail(hop == 0 ? "the address does not use https"
                                     : "a redirect to an address without https was refused");
            }
            auto next = send(*target);
            if (!next) return fail(next.error());
            if (!next->empty()) {
                if (hop == kMaxRedirects) return fail("too many redirects");
                auto resolved = resolve(url, *next);
                if (!resolved) return fail(resolved.error());
                url = *resolved;
                continue;
            }
            if (stopped_) return status_;
            if (auto body = read_body(); !body) return fail(body.error());
            return status_;
        }
    }

private:
    Result<long> fail(const std::string& detail) const {
        if (cancelled()) return make_error("error sending request: the transfer was cancelled");
        return make_error("error sending request for url (" + request_.url + "): " + detail);
    }

    bool cancelled() const { return cancel_ != nullptr && cancel_->load(); }

    // Milliseconds left of the whole exchange; 0 when it is over. Only
    // meaningful with a timeout.
    int remaining_ms() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
        if (left <= 0) return 0;
        return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
    }

    // Before each blocking step: every kind of wait is bounded by the stall
    // limit and by the time left of the exchange, so that no step outlasts
    // either. WinHTTP's receive timeout runs per read, which is the stall
    // rule itself; without either bound the waits have none (WinHTTP's own
    // 30 s defaults would be a third rule).
    Result<void> before_step(HINTERNET request) const {
        if (cancelled()) return make_error("cancelled");
        long long wait = request_.stall_limit ? request_.stall_limit->count() : 0;
        if (deadline_) {
            const int left = remaining_ms();
            if (left == 0) return make_error(winhttp_error_text(ERROR_WINHTTP_TIMEOUT));
            if (wait == 0 || left < wait) wait = left;
        }
        const int limit = static_cast<int>(std::min<long long>(std::max<long long>(wait, 0), 0x7FFFFFFF));
        ::WinHttpSetTimeouts(request, limit, limit, limit, limit);
        DWORD response_wait = limit == 0 ? INFINITE : static_cast<DWORD>(limit);
        ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_wait, sizeof response_wait);
        return {};
    }

    // The error of a WinHTTP call that waited: a timeout before the
    // exchange's deadline is the stall limit's. Windows reports a receive
    // timeout as ERROR_WINHTTP_TIMEOUT; Wine's WinHTTP passes on the
    // socket's WSAETIMEDOUT (10060).
    std::string wait_error(DWORD code) const {
        constexpr DWORD kSocketTimedOut = 10060;
        const bool timed_out = code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut;
        const bool deadline_passed = deadline_ && remaining_ms() == 0;
        if (timed_out && request_.stall_limit && !deadline_passed) {
            return http_stall_text(*request_.stall_limit);
        }
        return winhttp_error_text(code);
    }

    Result<void> open_session() {
        const bool named = request_.proxy && !request_.proxy->empty();
        const std::wstring proxy = named ? win32::to_wide(*request_.proxy) : std::wstring();
        // No agent: the caller's headers carry the User-Agent.
        if (named) {
            session_.h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                       WINHTTP_NO_PROXY_BYPASS, 0);
        } else {
            // The system's proxy settings; older systems know only the
            // statically configured ones.
            session_.h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0);
            if (session_.h == nullptr) {
                session_.h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0);
            }
        }
        if (session_.h == nullptr) return make_error(winhttp_error_text(::GetLastError()));
        return {};
    }

    // One request to `target`. On a redirect the value is the Location
    // text; otherwise it is empty, the final response has been announced to
    // the receiver and the request stays open for its body.
    Result<std::wstring> send(const Target& target) {
        request_handle_.reset();
        connection_ = std::make_unique<Handle>(::WinHttpConnect(session_.h, target.host.c_str(), target.port, 0));
        if (connection_->h == nullptr) return make_error(winhttp_error_text(::GetLastError()));
        request_handle_ = std::make_unique<Handle>(
            ::WinHttpOpenRequest(connection_->h, L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
        const HINTERNET request = request_handle_->h;
        if (request == nullptr) return make_error(winhttp_error_text(::GetLastError()));

        DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
        ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
        if (target.secure && roots_) {
            // WinHTTP checks names and dates as always but lets an authority
            // it does not know through; the chain is checked below against
            // the system's and the bundle's roots before anything is read.
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            if (!::WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) {
                return make_error(winhttp_error_text(::GetLastError()));
            }
        }
        for (const auto& [name, value] : request_.headers) {
            const std::wstring line = win32::to_wide(name + ": " + value);
            if (!::WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD)) {
                return make_error(winhttp_error_text(::GetLastError()));
            }
        }

        FENNIC_CHECK(before_step(request));
        if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            return make_error(wait_error(::GetLastError()));
        }
        if (target.secure && roots_) {
            FENNIC_CHECK(verify_certificate(request, target.host));
        }
        FENNIC_CHECK(before_step(request));
        if (!::WinHttpReceiveResponse(request, nullptr)) return make_error(wait_error(::GetLastError()));

        DWORD status = 0;
        DWORD size = sizeof status;
        if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return make_error(winhttp_error_text(::GetLastError()));
        }
        if (is_redirect(status)) {
            if (auto location = query_header_text(request, WINHTTP_QUERY_LOCATION); location && !location->empty()) {
                return *location;
            }
        }
        status_ = static_cast<long>(status);
        std::optional<std::uint64_t> length;
        if (auto text = query_header_text(request, WINHTTP_QUERY_CONTENT_LENGTH)) {
            wchar_t* end = nullptr;
            const unsigned long long value = std::wcstoull(text->c_str(), &end, 10);
            if (end != text->c_str() && *end == L'\0') length = value;
        }
        if (!receiver_.on_response(status_, length)) stopped_ = true;
        return std::wstring();
    }

    Result<void> verify_certificate(HINTERNET request, const std::wstring& host) const {
        PCCERT_CONTEXT cert = nullptr;
        DWORD size = sizeof cert;
        if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || cert == nullptr) {
            return make_error("the server's certificate is not available: " + winhttp_error_text(::GetLastError()));
        }
        auto verdict = roots_->verify_server(cert, host);
        ::CertFreeCertificateContext(cert);
        return verdict;
    }

    Result<void> read_body() {
        const HINTERNET request = request_handle_->h;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            if (auto ready = before_step(request); !ready) return ready;
            DWORD available = 0;
            if (!::WinHttpQueryDataAvailable(request, &available)) {
                return make_error(wait_error(::GetLastError()));
            }
            if (available == 0) return {};
            if (available > buffer.size()) buffer.resize(available);
            DWORD read = 0;
            if (!::WinHttpReadData(request, buffer.data(), available, &read)) {
                return make_error(wait_error(::GetLastError()));
            }
            if (read == 0) return {};
            if (!receiver_.on_chunk(std::string_view(buffer.data(), read))) return {};
        }
    }

    const HttpRequest& request_;
    HttpReceiver& receiver_;
    const std::atomic<bool>* cancel_;
    std::optional<Clock::time_point> deadline_;
    std::shared_ptr<win32::ExtraRoots> roots_;
    Handle session_;
    // The request is closed before its connection.
    std::unique_ptr<Handle> connection_;
    std::unique_ptr<Handle> request_handle_;
    long status_ = 0;
    bool stopped_ = false;
};

}  // namespace

Result<long> http_get(const HttpRequest& request, HttpReceiver& receiver, const std::atomic<bool>* cancel) {
    Exchange exchange(request, receiver, cancel);
    return exchange.run();
}

}  // namespace fennic::sys
