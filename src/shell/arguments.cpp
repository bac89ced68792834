/*
 * Reads single arguments out of a call's JSON object and checks type and range before a command
 * sees the value. The readers look a key up through find and word their failures through
 * argument_error, mostly by way of missing and wrong_type. An Arguments object holds only
 * references and pointers, so the command name, the JSON and any decoded argument must outlive it.
 */
#include "shell/arguments.h"

#include <cmath>
#include <limits>

namespace fennic::shell {

std::string argument_error(const std::string& command, const std::string& key, const std::string& description) {
    return "invalid argument `" + key + "` of command `" + command + "`: " + description;
}

const char* json_kind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "number";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::array:
            return "array";
        case nlohmann::json::value_t::object:
            return "object";
        case nlohmann::json::value_t::binary:
            return "binary";
    }
    // Reached only if the type holds none of the enumerators above; the switch has no default.
    return "value";
}

// A null pointer means that the key is absent or that the arguments are no object. A key holding
// JSON null gives a valid pointer, which lets required_string report a wrong type instead of a
// missing key.
const nlohmann::json* Arguments::find(const std::string& key) const {
    if (!args_.is_object()) return nullptr;
    const auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

Error Arguments::missing(const std::string& key) const {
    return make_error(argument_error(command_, key, "the command is missing the required key `" + key + "`"));
}

Error Arguments::wrong_type(const std::string& key, const char* expected, const nlohmann::json& found) const {
    return make_error(
        argument_error(command_, key, std::string("expected ") + expected + ", found " + json_kind(found)));
}

Result<const std::string*> Arguments::required_string(const std::string& key) const {
    const auto* value = find(key);
    if (value == nullptr) return missing(key);
    if (!value->is_string()) return wrong_type(key, "a string", *value);
    return &value->get_ref<const std::string&>();
}

Result<Arguments::Payload> Arguments::required_payload(const std::string& key) const {
    // Asked before the JSON, because an argument decoded on arrival is not in the object and
    // required_string would report it as missing. On success exactly one member of Payload is set.
    if (decoded_ != nullptr && decoded_->decoder && decoded_->key == key) return Payload{nullptr, decoded_->decoder.get()};
    FENNIC_TRY(found, required_string(key));
    if (writable_ == nullptr) return make_error(argument_error(command_, key, "the arguments cannot be used up here"));
    // writable_ is the same object as args_, and required_string has just found a string under
    // this key, so the lookup inserts nothing and get_ref cannot throw.
    return Payload{&(*writable_)[key].get_ref<std::string&>(), nullptr};
}

Result<std::optional<std::string>> Arguments::optional_string(const std::string& key) const {
    const auto* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return wrong_type(key, "a string or null", *value);
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::int64_t> Arguments::required_integer(const std::string& key, std::int64_t min, std::int64_t max) const {
    const auto* value = find(key);
    if (value == nullptr) return missing(key);
    std::optional<std::int64_t> number;
    // Must come before the is_number_integer test, which is true for unsigned values as well. A
    // value above the signed maximum, such as 9223372036854775808, leaves number empty and ends in
    // the range error below.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            number = static_cast<std::int64_t>(u);
        }
    } else if (value->is_number_integer()) {
        number = value->get<std::int64_t>();
    } else if (value->is_number_float()) {
        // JavaScript has one number type; a whole number may arrive as 3.0.
        const double d = value->get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) {
            return make_error(argument_error(command_, key, "expected a whole number, found a fraction"));
        }
        // Converting a double that does not fit into int64 is undefined, so the cast is kept to
        // bounds just inside the type's range of about 9.22e18. 3.0 becomes 3, while 1e19 leaves
        // number empty and is reported as out of range.
        if (d >= -9.0e18 && d <= 9.0e18) number = static_cast<std::int64_t>(d);
    } else {
        return wrong_type(key, "a whole number", *value);
    }
    // Both bounds are inclusive: with 1 to 10, the values 1 and 10 pass and 0 and 11 are refused.
    if (!number || *number < min || *number > max) {
        return make_error(argument_error(command_, key,
                                         "the number is outside " + std::to_string(min) + " to " +
                                             std::to_string(max)));
    }
    return *number;
}

nlohmann::json Arguments::optional_value(const std::string& key) const {
    const auto* value = find(key);
    return value == nullptr ? nlohmann::json(nullptr) : *value;
}

}  // namespace fennic::shell
