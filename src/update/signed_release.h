#pragma once
// What a release's signature binds its file to. The signature's trusted
// comment is covered by the global signature, so once that has verified,
// the comment's fields say which file and which version the publisher
// signed; a file signed for another name or version (an older release, or
// another app signed with the same key) is not the update the manifest
// announces. Minisign writes "timestamp:… file:NAME" (tab-separated, with a
// "hashed" flag), the release command "file:NAME version:VERSION".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "update/version.h"

namespace fennic::update {

// The comment's "key:value" fields in their order. Fields are separated by
// tabs when the comment has any (minisign's own form, which lets a file
// name hold blanks), otherwise by blanks. A word without a colon is a flag
// and no field.
std::vector<std::pair<std::string, std::string>> trusted_comment_fields(std::string_view comment);

// The file name a download URL gives: its last path segment, percent-decoded,
// without the query or the fragment.
std::string url_file_name(std::string_view url);

// Whether a verified trusted comment fits the download: every `file:` field
// must name the file of `url` (the address the manifest gave, before any
// redirect), every `version:` field the announced `version` (leading 'v's
// ignored). A comment with neither binds nothing. Otherwise the text says
// what differs.
Result<void> check_signed_release(std::string_view trusted_comment, std::string_view url, const Version& version);

}  // namespace fennic::update
