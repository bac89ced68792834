/*
 * Parses a JSON text in one pass by recursive descent into an nlohmann value, with a limit on
 * nesting. The first byte of a value selects the method that reads it, and arrays and objects call
 * back into that choice for their elements. All methods share one cursor, which moves forward past
 * what has been accepted. A false return ends the whole parse and travels up to the entry point,
 * which turns it into a fault. Strings are decoded and checked as UTF-8, and integers stay exact
 * while they fit in 64 bits.
 */
#include "shell/json_reader.h"

#include <glib.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace fennic::shell {
namespace {

using nlohmann::json;

// The bytes that end a plain run inside a string: the quote, the backslash,
// control characters and the lead of every multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> kStopsRun = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c) stops[static_cast<std::size_t>(c)] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
    return stops;
}();

// Reads one text once: neither the cursor nor the too-deep flag is ever reset. It holds pointers
// into the caller's text rather than a copy, so the text must outlive it.
class Reader {
public:
    Reader(std::string_view text, int max_depth)
        : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

    // On a fault, out may hold a partly built value and must not be used. Empty or blank text is
    // NotJson.
    JsonFault read(json& out) {
        if (!value(out, 0)) return too_deep_ ? JsonFault::TooDeep : JsonFault::NotJson;
        skip_space();
        // Only whitespace may follow the value, so "1 2" is NotJson although its first number was
        // read well.
        return p_ == end_ ? JsonFault::None : JsonFault::NotJson;
    }

private:
    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // Skips whitespace before the character but not after it; on a mismatch the cursor stays at
    // the byte that did not fit.
    bool take(char c) {
        skip_space();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    // The length is compared first so that the view never reaches past the end. What follows the
    // word is not looked at here: in "truex" the word matches, and the caller then fails on the x.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    // `depth` is the number of arrays and objects around this value.
    bool value(json& out, int depth) {
        skip_space();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return object(out, depth);
            case '[':
                return array(out, depth);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't':
                // Set before the word is checked, which is harmless because a mismatch fails the
                // whole parse.
                out = true;
                return literal("true");
            case 'f':
                out = false;
                return literal("false");
            case 'n':
                out = nullptr;
                return literal("null");
            default:
                return number(out);
        }
    }

    bool object(json& out, int depth) {
        // Bounds the recursion, and so the stack used by hostile or broken nesting. With a limit
        // of 1, [1] is read at depth 0, while the inner array of [[1]] arrives with depth 1 and is
        // refused.
        if (depth >= max_depth_) {
            too_deep_ = true;
            return false;
        }
        ++p_;
        out = json::object();
        skip_space();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        // Each round needs a key, so a trailing comma as in {"a":1,} fails at the closing brace.
        for (;;) {
            skip_space();
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key) || !take(':')) return false;
            json member;
            if (!value(member, depth + 1)) return false;
            // A repeated key overwrites the earlier member: {"a":1,"a":2} gives a = 2.
            out[std::move(key)] = std::move(member);
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    bool array(json& out, int depth) {
        if (depth >= max_depth_) {
            too_deep_ = true;
            return false;
        }
        ++p_;
        out = json::array();
        skip_space();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        // After a comma another value must follow; in [1,] the bracket reaches number(), which
        // refuses it.
        for (;;) {
            json element;
            if (!value(element, depth + 1)) return false;
            out.push_back(std::move(element));
            skip_space();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            return true;
        }
    }

    // Expects a code point that is no surrogate and at most U+10FFFF; its caller replaces lone
    // surrogates first. U+20AC takes the three-byte branch and becomes E2 82 AC.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Reads exactly four hex digits, most significant first: 00e9 gives 0xE9. The cursor moves
    // only when all four are valid.
    bool hex4(std::uint32_t& cp) {
        if (end_ - p_ < 4) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = p_[i];
            cp <<= 4;
            if (c >= '0' && c <= '9') cp |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') cp |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') cp |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        p_ += 4;
        return true;
    }

    // After the backslash.
    bool escape(std::string& out) {
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate pairs with an escaped low one that follows.
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                const char* mark = p_;
                p_ += 2;
                std::uint32_t low = 0;
                if (!hex4(low)) return false;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                    return true;
                }
                p_ = mark;  // the next escape is read on its own
            }
            // A lone surrogate has no UTF-8 form, so the replacement character stands in and the
            // string is still accepted.
            cp = 0xFFFD;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
        return true;
    }

    static bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

    // One multi-byte UTF-8 sequence, checked as Unicode's well-formed table
    // says (no overlong forms, no surrogates, nothing above U+10FFFF).
    bool utf8_sequence(std::string& out) {
        const auto* s = reinterpret_cast<const unsigned char*>(p_);
        const auto left = end_ - p_;
        const unsigned char c = s[0];
        int length = 0;
        // The range allowed for the second byte; certain lead bytes narrow it. E0 80 80 is refused
        // because 80 lies below A0.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The length test must come first: it keeps the reads of the following bytes inside the
        // text.
        if (left < length || s[1] < low || s[1] > high) return false;
        for (int i = 2; i < length; ++i) {
            if (!continuation(s[i])) return false;
        }
        out.append(p_, static_cast<std::size_t>(length));
        p_ += length;
        return true;
    }

    // Appends the decoded text to out. The cursor must be on the opening quote and ends up after
    // the closing one.
    bool string(std::string& out) {
        ++p_;  // the opening quote
        for (;;) {
            // Plain ASCII is copied as a whole run instead of byte by byte; the run may be empty,
            // as between two escapes.
            const char* run = p_;
            while (p_ < end_ && !kStopsRun[static_cast<unsigned char>(*p_)]) ++p_;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            // JSON allows control characters in a string only as escapes, so a raw line break is
            // an error.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++p_;
                if (!escape(out)) return false;
            } else if (!utf8_sequence(out)) {
                return false;
            }
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Walks the JSON grammar first and converts afterwards, so forms the converters might take but
    // JSON forbids, such as .5 or 1., never reach them.
    bool number(json& out) {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // A leading zero stands alone: in 01 the number ends after the 0, and the caller fails on
        // the 1.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        // Negative integers are stored signed and the others unsigned. One that overflows, such as
        // 18446744073709551616, falls through and becomes a double.
        if (integer) {
            if (*start == '-') {
                std::int64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) {
                    out = v;
                    return true;
                }
            }
        }
        // The C library's reading is locale-independent only through GLib.
        const std::string token(start, p_);
        errno = 0;
        const double d = g_ascii_strtod(token.c_str(), nullptr);
        // Overflow such as 1e999 is refused since JSON has no infinity; underflow also sets ERANGE
        // but keeps its tiny or zero result.
        if (errno == ERANGE && std::isinf(d)) return false;
        out = d;
        return true;
    }

    const char* p_;
    const char* end_;
    int max_depth_;
    // Lets read() tell the depth limit from a syntax error, as both arrive as a plain false.
    bool too_deep_ = false;
};

}  // namespace

JsonFault read_json(std::string_view text, int max_depth, nlohmann::json& out) {
    return Reader(text, max_depth).read(out);
}

}  // namespace fennic::shell
