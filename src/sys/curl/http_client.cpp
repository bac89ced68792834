// The HTTP client on libcurl.
#include "sys/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace fennic::sys {
namespace {

using Clock = std::chrono::steady_clock;

// The state of one request, reached by the libcurl callbacks through their user pointer. It lives
// on http_get's stack, and the flags record why a callback ended the transfer, which the CURLcode
// alone does not tell.
struct Transfer {
    CURL* curl = nullptr;
    HttpReceiver* receiver = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool response_seen = false;
    bool stopped_by_receiver = false;
    long status = 0;
    std::optional<std::chrono::milliseconds> stall_limit;
    Clock::time_point last_arrival = Clock::now();
    bool stalled = false;

    // The final response's head, taken when its body starts (or ends empty):
    // by then libcurl has followed every redirect.
    bool announce() {
        // Later calls return here, so on_response runs at most once per request, however many
        // chunks follow.
        if (response_seen) return true;
        response_seen = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // libcurl reports -1 when the length is unknown, as in a chunked response; the receiver
        // then gets no length, while a real 0 is passed on as 0.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> content_length;
        if (length >= 0) content_length = static_cast<std::uint64_t>(length);
        if (!receiver->on_response(status, content_length)) stopped_by_receiver = true;
        return !stopped_by_receiver;
    }
};

// Header lines count as arrivals too: a slow first byte of the body after
// a prompt head is still a live exchange.
std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_arrival = Clock::now();
    return size * count;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    t->last_arrival = Clock::now();
    // A return value other than the byte count makes libcurl end the transfer with a write error.
    // An empty chunk never gets this far as a refusal: stopped_by_receiver is set first, so
    // http_get can tell a refusal from a failure.
    if (!t->announce()) return 0;
    if (!t->receiver->on_chunk(std::string_view(data, bytes))) {
        t->stopped_by_receiver = true;
        return 0;
    }
    return bytes;
}

// libcurl calls this at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // Cancellation is looked at before the stall, so when both hold the request is reported as
    // cancelled. A non-zero return makes libcurl abort.
    if (t->cancel != nullptr && t->cancel->load()) return 1;
    // With a limit of 30 s and the last arrival at 10 s, the first call at 40 s or later aborts.
    // Without a limit a silent peer is not cut off here.
    if (t->stall_limit && Clock::now() - t->last_arrival >= *t->stall_limit) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

void global_init() {
    static std::once_flag once;
    // Requests may start on several threads at once; call_once makes the others wait until the one
    // initialisation is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees the list and the handle on every return path of http_get. libcurl does not take over the
// header list, so it has to stay alive until the transfer is over.
struct Handles {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    ~Handles() {
        if (headers != nullptr) curl_slist_free_all(headers);
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

}  // namespace

// Blocks until the transfer ends, with the receiver called on this thread. Any HTTP status counts
// as success, so a 404 comes back as the value 404; errors are left for transfers that failed,
// stalled or were cancelled.
Result<long> http_get(const HttpRequest& request, HttpReceiver& receiver, const std::atomic<bool>* cancel) {
    global_init();
    Handles h;
    h.curl = curl_easy_init();
    if (h.curl == nullptr) return make_error("error sending request: the HTTP client could not be set up");
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        // On failure the append returns null and leaves the old list intact, so the result is
        // checked before it replaces h.headers, which still frees the old list.
        curl_slist* grown = curl_slist_append(h.headers, line.c_str());
        if (grown == nullptr) return make_error("error sending request: out of memory");
        h.headers = grown;
    }

    Transfer t;
    t.curl = h.curl;
    t.receiver = &receiver;
    t.cancel = cancel;
    t.stall_limit = request.stall_limit;
    char error_text[CURL_ERROR_SIZE] = {};
    const char* protocols = request.https_only ? "https" : "http,https";

    curl_easy_setopt(h.curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects get the same restriction, so an https-only request cannot be led on to plain http.
    curl_easy_setopt(h.curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &t);
    // Progress reporting is off by default; without this on_progress would not run, and neither
    // cancelling nor the stall limit would work.
    curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file != nullptr && *ca_file != '\0') {
        curl_easy_setopt(h.curl, CURLOPT_CAINFO, ca_file);
    }
    if (request.timeout) {
        curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    }
    // An empty proxy text would turn off any proxy from the environment, so
    // only a real one is passed on.
    if (request.proxy && !request.proxy->empty()) curl_easy_setopt(h.curl, CURLOPT_PROXY, request.proxy->c_str());

    // Restarts the stall clock, so that the setup above does not count as silence.
    t.last_arrival = Clock::now();
    const CURLcode code = curl_easy_perform(h.curl);
    // Checked before the code, because a refusal by the receiver surfaces as a libcurl write error
    // although it is a normal end.
    if (t.stopped_by_receiver) return t.status;
    // A stall and a cancellation both end in CURLE_ABORTED_BY_CALLBACK; the flag separates them,
    // so it has to be tested first.
    if (t.stalled) {
        return make_error("error sending request for url (" + request.url + "): " +
                          http_stall_text(*request.stall_limit));
    }
    if (code != CURLE_OK) {
        if (code == CURLE_ABORTED_BY_CALLBACK) return make_error("error sending request: the transfer was cancelled");
        // The buffer stays empty when libcurl has no detail to give; the general text for the code
        // is used then.
        const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        return make_error("error sending request for url (" + request.url + "): " + detail);
    }
    // A response without a body announces itself here.
    if (!t.announce()) return t.status;
    return t.status;
}

}  // namespace fennic::sys
