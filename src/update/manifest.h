#pragma once
// The update manifest the endpoint serves, read into the one release that
// applies to this program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "update/version.h"

namespace fennic::update {

inline constexpr const char* kNoValidManifest = "Could not fetch a valid release JSON from the remote";

struct Release {
    Version version;
    std::optional<std::string> pub_date;  // RFC 3339 text, as served
    std::optional<std::string> notes;
    std::string url;        // the file to download
    std::string signature;  // base64 of a minisign signature file
    nlohmann::ordered_json raw;  // the whole manifest, members in served order
};

// Reads the manifest and picks its download by the platform keys, tried in
// order (`page_target`: the page named its own single key). Errors are the
// texts the page receives.
Result<Release> read_manifest(std::string_view body, const std::vector<std::string>& keys, bool page_target);

// `["a", "b"]`: the keys as the fallback error names them.
std::string key_list_text(const std::vector<std::string>& keys);

}  // namespace fennic::update
