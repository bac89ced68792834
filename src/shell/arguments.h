#pragma once
// Reading a call's arguments by key. Every error is the bridge's argument
// error: it names the key and the command and says what is wrong.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/argument_decoder.h"

namespace fennic::shell {

// "invalid argument `{key}` of command `{command}`: {description}"
std::string argument_error(const std::string& command, const std::string& key, const std::string& description);

// "null", "boolean", "number", "string", "array" or "object".
const char* json_kind(const nlohmann::json& value);

class Arguments {
public:
    Arguments(const std::string& command, const nlohmann::json& args) : command_(command), args_(args) {}
    // Arguments that the command owns and may use up (see required_payload),
    // with the raw argument that was decoded as it arrived, if any.
    Arguments(const std::string& command, nlohmann::json& args, DecodedArgument* decoded = nullptr)
        : command_(command), args_(args), writable_(&args), decoded_(decoded) {}

    // A member that must be present and hold a string (null is of the wrong
    // type). The pointer refers into the argument object.
    Result<const std::string*> required_string(const std::string& key) const;
    // A payload of many megabytes: a required string that the command may
    // overwrite (decode where it lies), or the decoder that took it apart as
    // it arrived. Only for writable arguments.
    struct Payload {
        std::string* text = nullptr;
        ArgumentDecoder* decoder = nullptr;
    };
    Result<Payload> required_payload(const std::string& key) const;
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
    DecodedArgument* decoded_ = nullptr;
};

}  // namespace fennic::shell
