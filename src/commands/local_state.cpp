#include "commands/local_state.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "sys/durable_file.h"
#include "sys/paths.h"
#include "sys/system_error.h"

namespace fennic::commands {
namespace fs = std::filesystem;
using nlohmann::json;

const std::size_t kMaxLocalStateBytes = FENNIC_MAX_LOCAL_STATE_BYTES;

namespace {

constexpr std::string_view kReadFailed = "Failed to read local state file: ";
constexpr std::string_view kParseFailed = "Failed to parse local state file: ";

std::string message(std::string_view prefix, std::string_view detail) {
    std::string text(prefix);
    text += detail;
    return text;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the page gets the sentence without that tag.
std::string without_exception_tag(std::string_view what) {
    if (what.rfind("[json.exception.", 0) == 0) {
        if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// "parse error at line L, column C: " for the point after `consumed` bytes,
// counted the way nlohmann counts its own positions.
std::string position_prefix(std::string_view text, std::size_t consumed) {
    consumed = std::min(consumed, text.size());
    const std::string_view read = text.substr(0, consumed);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t last_newline = read.rfind('\n');
    const std::size_t column = last_newline == std::string_view::npos ? consumed : consumed - last_newline - 1;
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// A byte iterator that records how far the parser has read, so that a value
// rejected by the reader below can be reported with its line and column.
class TrackingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    TrackingIterator(const char* base, const char* at, std::size_t* consumed)
        : base_(base), at_(at), consumed_(consumed) {}

    reference operator*() const { return *at_; }
    TrackingIterator& operator++() {
        ++at_;
        if (consumed_ != nullptr) *consumed_ = static_cast<std::size_t>(at_ - base_);
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

private:
    const char* base_ = nullptr;
    const char* at_ = nullptr;
    std::size_t* consumed_ = nullptr;
};

// Streams the parser's events straight into the map. Every value must be a
// string directly inside the one top-level object; a key seen again simply
// overwrites the earlier value, so the later one wins.
class StateReader {
public:
    StateReader(std::string_view text, const std::size_t& consumed) : text_(text), consumed_(consumed) {}

    LocalState state;
    std::string error;

    bool null() { return value("null"); }
    bool boolean(bool) { return value("a boolean"); }
    bool number_integer(json::number_integer_t) { return number(); }
    bool number_unsigned(json::number_unsigned_t) { return number(); }
    bool number_float(json::number_float_t, const json::string_t&) { return number(); }
    bool binary(json::binary_t&) { return value("binary data"); }
    bool string(json::string_t& s) {
        if (depth_ != 1) return value("a string");
        state[key_] = std::move(s);
        return true;
    }
    bool start_object(std::size_t) {
        if (depth_ != 0) return value("an object");
        depth_ = 1;
        return true;
    }
    bool key(json::string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        depth_ = 0;
        return true;
    }
    bool start_array(std::size_t) { return value("an array"); }
    bool end_array() { return true; }  // unreachable: arrays are refused on entry
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = without_exception_tag(ex.what());
        return false;
    }

private:
    // The lexer finds the end of a number by reading the character after it;
    // the number is reported where it ends, not after that character.
    bool number() {
        if (consumed_ > 0 && consumed_ <= text_.size() &&
            std::string_view("0123456789+-.eE").find(text_[consumed_ - 1]) == std::string_view::npos) {
            return value("a number", consumed_ - 1);
        }
        return value("a number", consumed_);
    }

    bool value(std::string_view found) { return value(found, consumed_); }

    // Any non-string value: at the top level the text is not an object, inside
    // the object the member has the wrong type.
    bool value(std::string_view found, std::size_t at) {
        std::string what;
        if (depth_ == 0) {
            what = "expected an object of string values, found ";
            what += found;
        } else {
            what = "the value of " + json(key_).dump() + " is ";
            what += found;
            what += ", expected a string";
        }
        error = position_prefix(text_, at) + what;
        return false;
    }

    std::string_view text_;
    const std::size_t& consumed_;
    int depth_ = 0;
    std::string key_;
};

}  // namespace

Result<fs::path> local_state_path_in(const std::string& storage_folder, const std::optional<fs::path>& local_data,
                                     const std::optional<fs::path>& roaming_data) {
    const std::optional<fs::path>& base = local_data ? local_data : roaming_data;
    if (!base) return make_error("Unable to resolve local app data directory");
    return *base / storage_folder / kStateFolderName / kStateFileName;
}

Result<fs::path> local_state_path(const std::string& storage_folder) {
    return local_state_path_in(storage_folder, sys::local_app_data_dir(), sys::roaming_app_data_dir());
}

Result<LocalState> decode_local_state(std::string_view bytes) {
    if (const std::size_t bad = invalid_utf8_offset(bytes); bad != std::string_view::npos) {
        return make_error(message(kReadFailed, "stream did not contain valid UTF-8 (invalid byte at offset " +
                                                   std::to_string(bad) + ")"));
    }
    if (trim_unicode_whitespace(bytes).empty()) return LocalState{};

    // JSON white space is space, tab, line feed and carriage return only;
    // nlohmann would silently skip a leading byte-order mark.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        return make_error(message(kParseFailed, position_prefix(bytes, 1) +
                                                    "unexpected byte-order mark; expected a JSON value"));
    }

    std::size_t consumed = 0;
    StateReader reader(bytes, consumed);
    const TrackingIterator first(bytes.data(), bytes.data(), &consumed);
    const TrackingIterator last(bytes.data(), bytes.data() + bytes.size(), nullptr);
    bool parsed = false;
    try {
        parsed = json::sax_parse(first, last, &reader, json::input_format_t::json, /*strict=*/true);
    } catch (const json::exception& ex) {
        return make_error(message(kParseFailed, without_exception_tag(ex.what())));
    }
    if (!parsed) return make_error(message(kParseFailed, reader.error));

    // nlohmann takes a NUL byte between tokens for the end of the input, so
    // `{}` followed by NUL and more text would pass. A NUL anywhere else has
    // already failed the parse, so one found now stands after the object.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        return make_error(message(kParseFailed, position_prefix(bytes, nul + 1) +
                                                    "unexpected NUL character; expected end of input"));
    }
    return std::move(reader.state);
}

Result<std::optional<std::string>> read_local_state_file(const fs::path& path) {
    // Anything whose attributes cannot be read counts as no file at all.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return std::optional<std::string>();

    auto bytes = sys::read_whole_file(path);
    if (!bytes) return make_error(message(kReadFailed, bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
}

Result<LocalState> read_local_state(const std::string& storage_folder) {
    const auto path = local_state_path(storage_folder);
    if (!path) return make_error(path.error());
    const auto bytes = read_local_state_file(*path);
    if (!bytes) return make_error(bytes.error());
    if (!*bytes) return LocalState{};
    return decode_local_state(**bytes);
}

Result<void> make_local_state_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return make_error("Failed to create local state directory: " + sys::system_error_text(ec));
    return {};
}

Result<void> replace_local_state_file(const fs::path& path, std::string_view text) {
    if (auto written = sys::replace_file_durably(path, text); !written) {
        return make_error("Failed to write local state file: " + written.error());
    }
    return {};
}

Result<void> write_local_state(const std::string& storage_folder, const LocalState& state) {
    const auto path = local_state_path(storage_folder);
    if (!path) return make_error(path.error());
    if (auto folder = make_local_state_folder(*path); !folder) return folder;
    const auto text = encode_local_state(state);
    if (!text) return make_error(text.error());
    return replace_local_state_file(*path, *text);
}

}  // namespace fennic::commands
