#pragma once
// Reading a call's arguments by key. Every error is the bridge's argument
// error: it names the key and the command and says what is wrong.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace fennic::shell {

// "invalid argument `{key}` of command `{command}`: {description}"
std::string argument_error(const std::string& command, const std::string& key, const std::string& description);

// "null", "boolean", "number", "string", "array" or "object".
const char* json_kind(const nlohmann::json& value);

class Arguments {
public:
    Arguments(const std::string& command, const nlohmann::json& args) : command_(command), args_(args) {}
    // Arguments that the command owns and may use up (see required_payload).
    Arguments(const std::string& command, nlohmann::json& args)
        : command_(command), args_(args), writable_(&args) {}

    // A member that must be present and hold a string (null is of the wrong
    // type). The pointer refers into the argument object.
    Result<const std::string*> required_string(const std::string& key) const;
    // A required string that the command may overwrite, such as a payload
    // of many megabytes decoded where it lies. Only for writable arguments.
    Result<std::string*> required_payload(const std::string& key) const;
    // Missing and null both mean absent.
    Result<std::optional<std::string>> optional_string(const std::string& key) const;
    // A member that must hold a whole number within the given range.
    Result<std::int64_t> required_integer(const std::string& key, std::int64_t min, std::int64_t max) const;
    // Any JSON value; missing means null.
    nlohmann::json optional_value(const std::string& key) const;

private:
    const nlohmann::json* find(const std::string& key) const;
    Error missing(const std::string& key) const;
    Error wrong_type(const std::string& key, const char* expected, const nlohmann::json& found) const;

    const std::string& command_;
    const nlohmann::json& args_;
    nlohmann::json* writable_ = nullptr;
};

}  // namespace fennic::shell
