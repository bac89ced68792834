#include "commands/local_state_text.h"

#include <cstddef>
#include <optional>

#include "commands/local_state.h"
#include "common/text.h"

namespace fennic::commands {
namespace {

// Appends the text as a JSON string: the short escapes for quote, backslash,
// backspace, form feed, line feed, carriage return and tab, \u00xx in lower
// case for the other control characters, every other character (non-ASCII,
// "/" and DEL included) as it is. The message when the text is not UTF-8.
std::optional<std::string> append_json_string(std::string& out, std::string_view text) {
    if (const std::size_t bad = invalid_utf8_offset(text); bad != std::string_view::npos) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(text[bad]);
        return "Failed to serialize local state data: invalid UTF-8 byte at index " + std::to_string(bad) + ": 0x" +
               kHex[byte >> 4] + kHex[byte & 0xF];
    }
    out += '"';
    std::size_t run = 0;  // start of the characters not yet appended
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char kLowerHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kLowerHex[c >> 4];
                out += kLowerHex[c & 0xF];
            }
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
    return std::nullopt;
}

// The line of one entry, without its separator: two spaces, the key, a
// colon, one space and the value.
Result<std::string> entry_line(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + value.size() + 8);
    line += "  ";
    if (auto bad = append_json_string(line, key)) return make_error(*bad);
    line += ": ";
    if (auto bad = append_json_string(line, value)) return make_error(*bad);
    return line;
}

unsigned hex_digit(char c) {
    return c >= 'a' ? static_cast<unsigned>(c - 'a' + 10) : static_cast<unsigned>(c - '0');
}

// How the key written at `at` (just after its opening quote) compares with
// `key`, byte by byte as unsigned values, the order of std::string and so of
// the map the text was written from: below zero, zero or above zero. Only
// the escapes that append_json_string writes can occur.
int compare_written_key(std::string_view text, std::size_t at, std::string_view key) {
    std::size_t k = 0;
    std::size_t i = at;
    while (i < text.size() && text[i] != '"') {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t used = 1;
        if (byte == '\\' && i + 1 < text.size()) {
            used = 2;
            switch (text[i + 1]) {
                case 'b': byte = '\b'; break;
                case 'f': byte = '\f'; break;
                case 'n': byte = '\n'; break;
                case 'r': byte = '\r'; break;
                case 't': byte = '\t'; break;
                case 'u':  // \u00xx
                    used = 6;
                    if (i + 5 < text.size()) {
                        byte = static_cast<unsigned char>(hex_digit(text[i + 4]) * 16 + hex_digit(text[i + 5]));
                    }
                    break;
                default: byte = static_cast<unsigned char>(text[i + 1]);  // quote or backslash
            }
        }
        if (k == key.size()) return 1;  // `key` is a prefix of the written key
        const auto wanted = static_cast<unsigned char>(key[k]);
        if (byte != wanted) return byte < wanted ? -1 : 1;
        ++k;
        i += used;
    }
    return k == key.size() ? 0 : -1;
}

// Where the line of `key` is in a text of at least one entry, or where it
// would go: the first line whose key is not below `key`, else the end of the
// last line.
struct LinePlace {
    std::size_t at;
    bool found;
};

LinePlace find_line(std::string_view text, std::string_view key) {
    // The lines lie between "{\n" and "\n}". Each begins after a line feed
    // and ends at the next one (a comma first, except on the last line).
    const std::size_t end = text.size() - 2;
    const auto next_line = [&](std::size_t start) {
        const std::size_t feed = text.find('\n', start);
        return feed == end ? end : feed + 1;
    };
    // Lines before `low` hold smaller keys, lines from `high` on do not; both
    // are always the start of a line (or the end).
    std::size_t low = 2, high = end;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::size_t start = text.rfind('\n', middle - 1) + 1;
        if (compare_written_key(text, start + 3, key) < 0) {
            low = next_line(start);
        } else {
            high = start;
        }
    }
    return {low, low < end && compare_written_key(text, low + 3, key) == 0};
}

std::string joined(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {}) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size() + d.size());
    out.append(a).append(b).append(c).append(d);
    return out;
}

}  // namespace

Result<std::string> encode_local_state(const LocalState& state) {
    if (state.empty()) return std::string("{}");
    std::size_t size = 4;
    for (const auto& [key, value] : state) size += key.size() + value.size() + 10;
    std::string out;
    out.reserve(size);
    out += "{\n";
    bool first = true;
    for (const auto& [key, value] : state) {
        if (!first) out += ",\n";
        first = false;
        out += "  ";
        if (auto bad = append_json_string(out, key)) return make_error(*bad);
        out += ": ";
        if (auto bad = append_json_string(out, value)) return make_error(*bad);
    }
    out += "\n}";
    return out;
}

Result<std::string> local_state_text_with(std::string_view text, std::string_view key, std::string_view value) {
    FENNIC_TRY(line, entry_line(key, value));
    if (text.size() <= 2) return joined("{\n", *line, "\n}");  // "{}"

    const auto [at, found] = find_line(text, key);
    const std::size_t end = text.size() - 2;
    if (found) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t line_end = feed == end ? feed : feed - 1;  // before the comma
        return joined(text.substr(0, at), *line, text.substr(line_end));
    }
    if (at < end) return joined(text.substr(0, at), *line, ",\n", text.substr(at));
    return joined(text.substr(0, at), ",\n", *line, text.substr(at));
}

std::string local_state_text_without(std::string_view text, std::string_view key) {
    if (text.size() <= 2) return std::string(text);
    const auto [at, found] = find_line(text, key);
    if (!found) return std::string(text);
    const std::size_t end = text.size() - 2;
    const std::size_t feed = text.find('\n', at);
    if (feed != end) return joined(text.substr(0, at), text.substr(feed + 1));  // the line and its ",\n"
    if (at == 2) return "{}";                                                   // the only line
    return joined(text.substr(0, at - 2), text.substr(feed));                   // the last line and the ",\n" before it
}

}  // namespace fennic::commands
