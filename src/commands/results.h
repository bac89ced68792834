#pragma once
// The result objects that commands hand back to the page. Members are always
// present, in this order, null where they do not apply.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fennic::commands {

using Json = nlohmann::ordered_json;

struct CommandResult {
    bool success = false;
    std::optional<std::string> error;

    static CommandResult ok() { return {true, std::nullopt}; }
    static CommandResult failure(std::string message) { return {false, std::move(message)}; }
};

struct SaveFileResult {
    bool success = false;
    std::optional<std::string> file_path;
    std::optional<bool> cancelled;  // true or absent; false is never produced
    std::optional<std::string> error;
};

struct AutoSaveFileResult {
    bool success = false;
    std::optional<std::string> file_path;
    std::optional<std::string> error;
};

struct SelectFolderResult {
    bool success = false;
    std::optional<std::string> path;
    std::optional<bool> cancelled;
    std::optional<std::string> error;  // always absent
};

struct DefaultSavePaths {
    std::string documents;
    std::string pictures;
    std::string videos;
    std::string desktop;
};

struct ReadAppStorageResult {
    bool success = false;
    std::optional<std::map<std::string, std::string>> entries;
    std::optional<std::string> error;
};

Json to_json(const CommandResult& r);
Json to_json(const SaveFileResult& r);
Json to_json(const AutoSaveFileResult& r);
Json to_json(const SelectFolderResult& r);
Json to_json(const DefaultSavePaths& r);
Json to_json(const ReadAppStorageResult& r);

}  // namespace fennic::commands
