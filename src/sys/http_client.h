#pragma once
// A blocking HTTP GET whose body is handed over piece by piece as it
// arrives, for the update client's worker threads. Certificates and host
// names are always checked; the only way to trust another certificate
// authority is the conventional SSL_CERT_FILE variable (a CA bundle file).
// Implementations: both platforms: sys/http_stall.cpp; Linux: sys/curl/http_client.cpp; Windows:
// sys/win32/http_client.cpp.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace fennic::sys {

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
    std::optional<std::chrono::milliseconds> timeout;          // the whole exchange
    // The exchange fails once no byte of the response has arrived for this
    // long (from the start of the request, then from each byte); none: it
    // may wait for ever.
    std::optional<std::chrono::milliseconds> stall_limit;
    std::optional<std::string> proxy;
    // Only https, also for redirects; otherwise http and https.
    bool https_only = false;
};

class HttpReceiver {
public:
    virtual ~HttpReceiver() = default;
    // The final response's status and Content-Length (absent when the
    // response has none), before any of its body. False ends the exchange.
    virtual bool on_response(long status, std::optional<std::uint64_t> content_length) = 0;
    // One piece of the body as the network delivered it. False ends the
    // exchange.
    virtual bool on_chunk(std::string_view chunk) = 0;
};

// What a stalled exchange's error says after "error sending request for url
// (…): ", the same on every platform.
std::string http_stall_text(std::chrono::milliseconds limit);

// Runs the exchange to its end, or until the receiver or `cancel` stops it.
// The value is the final status (also when the receiver stopped early);
// the error is the transport's description of what failed.
Result<long> http_get(const HttpRequest& request, HttpReceiver& receiver, const std::atomic<bool>* cancel = nullptr);

}  // namespace fennic::sys
