#include "common/text.h"

#include <cstdint>
#include <cstring>

namespace fennic {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The UTF-8 sequence at the start of a non-empty text, checked byte by byte
// against the ranges of well-formed UTF-8 (so overlong forms, surrogates and
// code points above U+10FFFF fail at the byte that makes them so). Either a
// whole character of `size` bytes, or the maximal subpart of one that went
// wrong: the lead byte and the continuation bytes that could still have
// completed it, at least one byte, which Unicode replaces by one U+FFFD.
// NUL counts as invalid, because text handed on from here goes where a NUL
// would end it.
struct Sequence {
    std::size_t size = 1;
    bool complete = false;
    char32_t cp = 0;
};

Sequence first_sequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, lead != 0, lead};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu;
        if (lead == 0xE0) lo = 0xA0;  // below: overlong
        if (lead == 0xED) hi = 0x9F;  // above: surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u;
        if (lead == 0xF0) lo = 0x90;  // below: overlong
        if (lead == 0xF4) hi = 0x8F;  // above: beyond U+10FFFF
    } else {
        return {};  // a continuation byte, C0/C1 or F5-FF
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == text.size()) return {i};
        const auto next = static_cast<unsigned char>(text[i]);
        if (next < lo || next > hi) return {i};
        value = (value << 6) | (next & 0x3Fu);
        lo = 0x80, hi = 0xBF;
    }
    return {length, true, value};
}

// Decodes one well-formed UTF-8 sequence at the start of text: its length, or
// 0 when the text does not start with one.
std::size_t decode_first(std::string_view text, char32_t& cp) {
    if (text.empty()) return 0;
    const Sequence sequence = first_sequence(text);
    if (!sequence.complete) return 0;
    cp = sequence.cp;
    return sequence.size;
}

// Length of the UTF-8 sequence that ends at the end of text; 0 when invalid.
std::size_t decode_last(std::string_view text, char32_t& cp) {
    for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
        const std::string_view tail = text.substr(text.size() - len);
        if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
        const std::size_t used = decode_first(tail, cp);
        return used == len ? len : 0;
    }
    return 0;
}

}  // namespace

std::size_t invalid_utf8_offset(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Mostly ASCII: eight bytes at a time while none has its top bit set.
        while (n - i >= 8) {
            std::uint64_t block;
            std::memcpy(&block, s + i, 8);
            if ((block & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i == n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return i;
        }
        if (i + len > n) return i;
        if (s[i + 1] < lo || s[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
        }
        i += len;
    }
    return std::string_view::npos;
}

std::string to_valid_utf8(std::string_view bytes) {
    // Each maximal subpart of an ill-formed sequence becomes one U+FFFD, as
    // Unicode recommends (and as browsers and Python decode): E2 82 41 gives
    // U+FFFD and "A", not two U+FFFD for the cut-off character.
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Sequence sequence = first_sequence(bytes);
        if (sequence.complete) {
            out.append(bytes.substr(0, sequence.size));
        } else {
            out += kReplacement;
        }
        bytes.remove_prefix(sequence.size);
    }
    return out;
}

namespace {

// The code unit of a \uXXXX escape at text[at] (the backslash), if one
// stands there; either case of hexadecimal digits, as JSON allows.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        unit <<= 4;
        if (c >= '0' && c <= '9') {
            unit |= static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            unit |= static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            unit |= static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> with_lone_surrogate_escapes_replaced(std::string_view json) {
    std::optional<std::string> repaired;
    // In JSON a backslash occurs only inside strings, and each one starts an
    // escape of two characters or a \uXXXX; stepping over whole escapes
    // keeps an escaped backslash followed by "ud800" from reading as one.
    for (std::size_t at = json.find('\\'); at != std::string_view::npos; at = json.find('\\', at)) {
        const auto unit = escaped_unit(json, at);
        if (!unit) {
            at += 2;
            continue;
        }
        if (is_high_surrogate(*unit)) {
            if (const auto next = escaped_unit(json, at + 6); next && is_low_surrogate(*next)) {
                at += 12;  // a pair: one character
                continue;
            }
        } else if (!is_low_surrogate(*unit)) {
            at += 6;
            continue;
        }
        if (!repaired) repaired.emplace(json);
        repaired->replace(at + 2, 4, "fffd");
        at += 6;
    }
    return repaired;
}

bool is_unicode_whitespace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    char32_t cp = 0;
    while (!text.empty()) {
        const std::size_t n = decode_first(text, cp);
        if (n == 0 || !is_unicode_whitespace(cp)) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const std::size_t n = decode_last(text, cp);
        if (n == 0 || !is_unicode_whitespace(cp)) break;
        text.remove_suffix(n);
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace fennic
