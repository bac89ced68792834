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
        // The members are appended in the map's key order, the order the
        // page has always received. Adding them by key would search the
        // members so far for each one (an ordered object is a list), which
        // grows with the square of the store; the map's keys are unique
        // already, so nothing needs searching.
        Json entries = Json::object();
        auto& members = static_cast<Json::object_t::Container&>(entries.get_ref<Json::object_t&>());
        members.reserve(r.entries->size());
        for (const auto& [key, value] : *r.entries) members.emplace_back(key, value);
        j["entries"] = std::move(entries);
    } else {
        j["entries"] = nullptr;
    }
    j["error"] = or_null(r.error);
    return j;
}

}  // namespace fennic::commands
