/*
 * Turns each command's result struct into the JSON object the page receives. Keys are assigned in
 * the order the page sees them, because the ordered JSON type keeps insertion order; moving an
 * assignment changes the output.
 */
#include "commands/results.h"

namespace fennic::commands {
namespace {

// Tests presence, not truth: an optional holding false or an empty string is written as that
// value, and null means absent.
template <typename T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json to_json(const CommandResult& r) {
    Json j = Json::object();
    j["success"] = r.success;
    j["error"] = or_null(r.error);
    return j;
}

Json to_json(const SaveFileResult& r) {
    Json j = Json::object();
    j["success"] = r.success;
    j["filePath"] = or_null(r.file_path);
    j["cancelled"] = or_null(r.cancelled);
    j["error"] = or_null(r.error);
    return j;
}

Json to_json(const AutoSaveFileResult& r) {
    Json j = Json::object();
    j["success"] = r.success;
    j["filePath"] = or_null(r.file_path);
    j["error"] = or_null(r.error);
    return j;
}

Json to_json(const SelectFolderResult& r) {
    Json j = Json::object();
    j["success"] = r.success;
    j["path"] = or_null(r.path);
    j["cancelled"] = or_null(r.cancelled);
    j["error"] = or_null(r.error);
    return j;
}

Json to_json(const DefaultSavePaths& r) {
    Json j = Json::object();
    j["documents"] = r.documents;
    j["pictures"] = r.pictures;
    j["videos"] = r.videos;
    j["desktop"] = r.desktop;
    return j;
}

Json to_json(const ReadAppStorageResult& r) {
    Json j = Json::object();
    j["success"] = r.success;
    if (r.entries) {
        // Starting from an object makes an empty store come out as {} and keeps it apart from the
        // null of a failed read.
        Json entries = Json::object();
        for (const auto& [key, value] : *r.entries) entries[key] = value;
        j["entries"] = std::move(entries);
    } else {
        j["entries"] = nullptr;
    }
    j["error"] = or_null(r.error);
    return j;
}

}  // namespace fennic::commands
