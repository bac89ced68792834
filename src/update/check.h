#pragma once
// Asking the update endpoint whether a newer release exists. Blocking: it
// runs on a worker thread of the update client.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "update/manifest.h"
#include "update/platform.h"
#include "update/request_headers.h"

namespace fennic::update {

// The largest download accepted, fixed at build time
// (FENNIC_UPDATE_MAX_DOWNLOAD_BYTES).
extern const std::uint64_t kMaxDownloadBytes;

// A check or download fails once nothing has arrived for this long, on every
// platform alike; the page's timeout, when it gives one, still bounds the
// whole exchange.
inline constexpr std::chrono::milliseconds kStallLimit{std::chrono::seconds(60)};

// A check's request ends after this long when the page gives no timeout of
// its own: a server that trickles a byte now and then never stalls, and
// would hold the check for ever. A manifest is small; a minute is plenty.
inline constexpr std::chrono::milliseconds kCheckTimeLimit{std::chrono::seconds(60)};

// What the program's configuration says about updates.
struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of a minisign public-key file
    std::string current_version;
    Platform platform;
    std::string windows_install_mode;
    // A download stops once it would grow past this many bytes.
    std::uint64_t max_download_bytes = kMaxDownloadBytes;
    std::chrono::milliseconds stall_limit = kStallLimit;
    // Each request of a check, when the page gives no timeout.
    std::chrono::milliseconds check_time_limit = kCheckTimeLimit;
};

struct RequestOptions {
    Headers headers;  // the page's
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
};

struct CheckOptions {
    RequestOptions request;
    std::optional<std::string> target;
    bool allow_downgrades = false;
};

// The release when it is an update, nothing when there is none (204, or not
// newer), or the error text for the page.
Result<std::optional<Release>> check_for_update(const UpdaterConfig& config, const CheckOptions& options,
                                                const std::atomic<bool>* cancel);

}  // namespace fennic::update
