/*
 * Parses the endpoint's JSON and reduces it to one release with a version, a download URL and a
 * signature. read_manifest settles the version first, then the optional notes and date, then the
 * download, which comes from the platforms object when there is one and otherwise from the
 * top-level fields. The first problem met ends the reading with its error text, so no partly
 * filled release is returned.
 */
#include "update/manifest.h"

#include "update/rfc3339.h"

namespace fennic::update {
namespace {

using Json = nlohmann::ordered_json;

// An optional string member: absent and null both mean absent; any other
// kind makes the manifest unusable.
Result<std::optional<std::string>> optional_string(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return make_error(kNoValidManifest);
    return std::optional<std::string>(it->get<std::string>());
}

struct Download {
    std::string url;
    std::string signature;
};

Result<Download> platform_download(const Json& platforms, const std::vector<std::string>& keys, bool page_target) {
    if (!platforms.is_object()) return make_error(kNoValidManifest);
    for (const auto& key : keys) {
        const auto it = platforms.find(key);
        if (it == platforms.end()) continue;
        // The first key that is present decides: with keys a and b, a malformed entry under a is
        // an error even if the one under b could be used.
        if (!it->is_object()) return make_error(kNoValidManifest);
        const auto url = it->find("url");
        const auto signature = it->find("signature");
        if (url == it->end() || !url->is_string() || signature == it->end() || !signature->is_string()) {
            return make_error(kNoValidManifest);
        }
        return Download{url->get<std::string>(), signature->get<std::string>()};
    }
    if (page_target && keys.size() == 1) {
        return make_error("the platform `" + keys.front() + "` was not found in the response `platforms` object");
    }
    return make_error("None of the fallback platforms `" + key_list_text(keys) +
                      "` were found in the response `platforms` object");
}

// optional_string gives a result around an optional, so two cases stay apart: a missing field gets
// a message that names it, a field of the wrong kind the general manifest error.
Result<Download> flat_download(const Json& manifest) {
    FENNIC_TRY(url, optional_string(manifest, "url"));
    if (!*url) return make_error("the `url` field was not set on the updater response");
    FENNIC_TRY(signature, optional_string(manifest, "signature"));
    if (!*signature) return make_error("the `signature` field was not set on the updater response");
    return Download{**url, **signature};
}

}  // namespace

std::string key_list_text(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
    return out + "]";
}

Result<Release> read_manifest(std::string_view body, const std::vector<std::string>& keys, bool page_target) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which has to be
    // tested before use.
    Json manifest = Json::parse(body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return make_error(kNoValidManifest);

    FENNIC_TRY(version_text, optional_string(manifest, "version"));
    if (!*version_text) {
        // The name member stands in only when version is absent or null; a version that is present
        // but does not parse fails below without trying name.
        version_text = optional_string(manifest, "name");
        if (!version_text) return make_error(version_text.error());
    }
    if (!*version_text) return make_error(kNoValidManifest);
    auto version = parse_version(**version_text);
    if (!version) return make_error(kNoValidManifest);

    FENNIC_TRY(notes, optional_string(manifest, "notes"));
    FENNIC_TRY(pub_date, optional_string(manifest, "pub_date"));
    if (*pub_date) {
        if (auto valid = check_rfc3339(**pub_date); !valid) {
            return make_error("invalid value for `pub_date`: " + valid.error());
        }
    }

    const auto platforms = manifest.find("platforms");
    const bool has_platforms = platforms != manifest.end() && !platforms->is_null();
    FENNIC_TRY(download, has_platforms ? platform_download(*platforms, keys, page_target) : flat_download(manifest));

    Release release;
    release.version = std::move(*version);
    release.pub_date = std::move(*pub_date);
    release.notes = std::move(*notes);
    release.url = std::move(download->url);
    release.signature = std::move(download->signature);
    // This move comes last because platforms is an iterator into manifest; the download already
    // holds its own copies of the strings.
    release.raw = std::move(manifest);
    return release;
}

}  // namespace fennic::update
