#include "update/check.h"

#include "sys/http_client.h"
#include "update/endpoint.h"

namespace fennic::update {
namespace {

// The manifest is small; a body beyond this is no manifest.
constexpr std::size_t kMaxManifestBytes = 16u * 1024u * 1024u;

class BodyCollector final : public sys::HttpReceiver {
public:
    bool on_response(long status, std::optional<std::uint64_t>) override { return status >= 200 && status < 300; }
    bool on_chunk(std::string_view chunk) override {
        // The chunk that would cross the bound is dropped whole, so body never exceeds it. The
        // flag tells this stop from a complete body, which the status alone would not.
        if (body.size() + chunk.size() > kMaxManifestBytes) {
            too_large = true;
            return false;
        }
        body.append(chunk);
        return true;
    }
    std::string body;
    bool too_large = false;
};

}  // namespace

Result<std::optional<Release>> check_for_update(const UpdaterConfig& config, const CheckOptions& options,
                                                const std::atomic<bool>* cancel) {
    FENNIC_TRY(current, parse_version(config.current_version));
    const TemplateValues values{config.current_version, options.target.value_or(config.platform.target),
                                config.platform.arch, config.platform.bundle_type};
    const auto keys = platform_keys(config.platform, options.target);

    for (const auto& endpoint : config.endpoints) {
        FENNIC_CHECK(require_secure_endpoint(endpoint));
        sys::HttpRequest request;
        request.url = fill_endpoint_template(endpoint, values);
        request.headers = request_headers(options.request.headers, "application/json", config.current_version);
        request.timeout = options.request.timeout.value_or(config.check_time_limit);
        request.stall_limit = config.stall_limit;
        request.proxy = options.request.proxy;
        request.https_only = true;

        BodyCollector collector;
        FENNIC_TRY(status, sys::http_get(request, collector, cancel));
        if (*status == 204) return std::optional<Release>();
        // Another endpoint may still give a manifest.
        if (*status < 200 || *status >= 300) continue;
        if (collector.too_large) continue;

        FENNIC_TRY(release, read_manifest(collector.body, keys, options.target.has_value()));
        if (!is_update(*current, release->version, options.allow_downgrades)) return std::optional<Release>();
        return std::optional<Release>(std::move(*release));
    }
    return make_error(kNoValidManifest);
}

}  // namespace fennic::update
