/*
 * Compares the fields of a signature's trusted comment with the download's URL and the offered
 * version, stopping at the first mismatch. It works on text alone and verifies no signature, so
 * the comment must have been verified before it gets here.
 */
#include "update/signed_release.h"

namespace fennic::update {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            // Decoded output is not scanned again: "%2541" becomes "%41", not "A".
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> trusted_comment_fields(std::string_view comment) {
    // A single tab anywhere decides it: "file:a b.zip", a tab and "hashed" give one field with the
    // value "a b.zip".
    const char separator = comment.find('\t') != std::string_view::npos ? '\t' : ' ';
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    // The last word sets `end` to the size, so `start` moves one past it and the loop ends; an
    // empty comment passes once and gives no field.
    while (start <= comment.size()) {
        auto end = comment.find(separator, start);
        if (end == std::string_view::npos) end = comment.size();
        const auto word = comment.substr(start, end - start);
        // Split at the first colon, so a value may hold more of them; a word that starts with a
        // colon has no key and is skipped.
        if (const auto colon = word.find(':'); colon != std::string_view::npos && colon > 0) {
            fields.emplace_back(std::string(word.substr(0, colon)), std::string(word.substr(colon + 1)));
        }
        start = end + 1;
    }
    return fields;
}

std::string url_file_name(std::string_view url) {
    url = url.substr(0, url.find('#'));
    url = url.substr(0, url.find('?'));
    // The path starts after the authority; an address without one has no
    // file name.
    if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        const auto path_start = url.find('/', scheme_end + 3);
        if (path_start == std::string_view::npos) return {};
        url = url.substr(path_start);
    }
    // Decoded only after the cut, so an encoded slash does not split the segment: "/x/a%2Fb.zip"
    // gives "a/b.zip". Without a slash the whole text is the name.
    return percent_decode(url.substr(url.rfind('/') + 1));
}

Result<void> check_signed_release(std::string_view trusted_comment, std::string_view url, const Version& version) {
    for (const auto& [key, value] : trusted_comment_fields(trusted_comment)) {
        if (key == "file") {
            const auto name = url_file_name(url);
            if (value != name) {
                return make_error("the update's signature is for the file `" + value + "`, not for the downloaded `" +
                                  name + "`");
            }
        } else if (key == "version") {
            const auto signed_version = parse_version(value);
            // A signed version that cannot be parsed counts as a mismatch.
            if (!signed_version || compare(*signed_version, version) != 0) {
                return make_error("the update's signature is for version `" + value + "`, not for the offered `" +
                                  version.text() + "`");
            }
        }
    }
    return {};
}

}  // namespace fennic::update
