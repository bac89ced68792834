#include "commands/payload.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace fennic::commands {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    for (auto& v : values) v = kInvalid;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

// One table per position in a group of four symbols, each holding the
// symbol's six bits already shifted into place. A symbol outside the alphabet
// sets the top byte, so one OR of the four lookups both assembles the 24 bits
// and tells whether any of them was bad.
struct GroupTables {
    std::array<std::uint32_t, 256> at[4];
};

constexpr GroupTables make_group_tables() {
    GroupTables t{};
    for (int pos = 0; pos < 4; ++pos) {
        const int shift = 18 - 6 * pos;
        for (std::size_t c = 0; c < 256; ++c) {
            t.at[pos][c] = kValues[c] == kInvalid
                               ? 0xFF000000u
                               : static_cast<std::uint32_t>(kValues[c]) << shift;
        }
    }
    return t;
}

constexpr GroupTables kTables = make_group_tables();
constexpr std::uint32_t kBadMask = 0xFF000000u;

// Length in bytes of the Unicode White_Space character that `text` starts
// with, or 0. ASCII 9-13 and 32, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000, in UTF-8.
std::size_t leading_space(std::string_view text) {
    if (text.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (text.size() >= 2 && b0 == 0xC2) {
        const auto b1 = static_cast<unsigned char>(text[1]);
        if (b1 == 0x85 || b1 == 0xA0) return 2;
    }
    if (text.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(text[1]);
        const auto b2 = static_cast<unsigned char>(text[2]);
        if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
        if (b0 == 0xE2 && b1 == 0x80 &&
            (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
            return 3;  // U+2000-U+200A, U+2028, U+2029, U+202F
        }
        if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
        if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    }
    return 0;
}

// The same for the character that `text` ends with. The lead bytes looked
// for (C2, E1, E2, E3) are never continuation bytes, so matching a sequence
// from the end cannot cut a character in the middle.
std::size_t trailing_space(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0) return 0;
    const auto last = static_cast<unsigned char>(text[n - 1]);
    if (last < 0x80) return (last == 0x20 || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
    if (n >= 2 && leading_space(text.substr(n - 2)) == 2) return 2;
    if (n >= 3 && leading_space(text.substr(n - 3)) == 3) return 3;
    return 0;
}

std::string_view trim_end(std::string_view text) {
    while (std::size_t k = trailing_space(text)) text.remove_suffix(k);
    return text;
}

std::string_view trim_space(std::string_view text) {
    while (std::size_t k = leading_space(text)) text.remove_prefix(k);
    return trim_end(text);
}

Error decode_error(const std::string& what) {
    return make_error("Failed to decode file payload: " + what);
}

std::string describe_symbol(unsigned char c) {
    char text[16];
    if (c >= 0x20 && c < 0x7F) {
        std::snprintf(text, sizeof text, "'%c' (0x%02X)", c, static_cast<unsigned>(c));
    } else {
        std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
    }
    return text;
}

// `origin` is the number of symbols before `body` in the whole payload:
// offsets in errors count from the start of the whole.
Error symbol_error(std::string_view body, std::size_t offset, std::size_t origin) {
    const auto c = static_cast<unsigned char>(body[offset]);
    if (c == '=') {
        return decode_error("invalid padding: '=' at offset " + std::to_string(origin + offset));
    }
    return decode_error("invalid symbol " + describe_symbol(c) + " at offset " +
                        std::to_string(origin + offset));
}

// The first symbol in body[from, to) that is outside the alphabet.
std::size_t first_bad(std::string_view body, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (kValues[static_cast<unsigned char>(body[i])] == kInvalid) return i;
    }
    return to;
}

// The base64 text of a payload, checked for its length and padding. A text
// whose first `origin` symbols (whole groups of the alphabet) were decoded
// already is the rest of a longer body: it is checked as that whole body
// would be, and its errors name offsets and lengths in the whole.
struct Prepared {
    std::string_view body;
    std::size_t origin = 0;
    std::size_t padding = 0;
    std::size_t size = 0;  // of the decoded bytes
};

Result<Prepared> prepare_body(std::string_view body, std::size_t origin) {
    Prepared prepared;
    prepared.body = body;
    prepared.origin = origin;
    const std::size_t n = body.size();
    if (n == 0) return prepared;

    if (const std::size_t rest = n % 4; rest != 0) {
        // Name a bad symbol first, as that is the more likely fault; else the
        // text was cut short or its padding left off.
        if (const std::size_t bad = first_bad(body, 0, n); bad < n) return symbol_error(body, bad, origin);
        const std::size_t whole = origin + n;
        if (rest == 1) {
            return decode_error("invalid length " + std::to_string(whole) +
                                ": a last group of one symbol cannot hold a byte");
        }
        return decode_error("invalid padding: the last group has " + std::to_string(rest) +
                            " symbols and must be padded with '=' to four (length " +
                            std::to_string(whole) + ")");
    }

    if (body[n - 1] == '=') prepared.padding = body[n - 2] == '=' ? 2 : 1;
    prepared.size = n / 4 * 3 - prepared.padding;
    return prepared;
}

Result<Prepared> prepare(std::string_view data) {
    if (const auto comma = data.find(','); comma != std::string_view::npos) {
        data.remove_prefix(comma + 1);
    }
    return prepare_body(trim_space(data), 0);
}

// Decodes the prepared text into `dst`, which may be the text's own memory
// at or before its start: every group is read whole before its three bytes
// are written, and they land behind the next group.
Result<void> decode_into(const Prepared& prepared, std::uint8_t* dst) {
    const std::string_view body = prepared.body;
    const std::size_t n = body.size();
    if (n == 0) return {};
    const std::size_t padding = prepared.padding;
    const std::size_t origin = prepared.origin;
    const auto* in = reinterpret_cast<const unsigned char*>(body.data());

    // Every group but the last holds four symbols of the alphabet.
    const std::size_t plain_groups = n / 4 - 1;
    for (std::size_t g = 0; g < plain_groups; ++g, in += 4, dst += 3) {
        const std::uint32_t v = kTables.at[0][in[0]] | kTables.at[1][in[1]] |
                                kTables.at[2][in[2]] | kTables.at[3][in[3]];
        if (v & kBadMask) return symbol_error(body, first_bad(body, g * 4, g * 4 + 4), origin);
        dst[0] = static_cast<std::uint8_t>(v >> 16);
        dst[1] = static_cast<std::uint8_t>(v >> 8);
        dst[2] = static_cast<std::uint8_t>(v);
    }

    // The last group: two symbols, then two more symbols or padding.
    const std::size_t base = n - 4;
    const unsigned char s[4] = {in[0], in[1], in[2], in[3]};
    const std::size_t data_symbols = 4 - padding;
    for (std::size_t i = 0; i < data_symbols; ++i) {
        if (kValues[s[i]] == kInvalid) return symbol_error(body, base + i, origin);
    }
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < data_symbols; ++i) v |= std::uint32_t{kValues[s[i]]} << (18 - 6 * i);

    // Canonical encoding leaves the bits after the last byte zero.
    const std::uint32_t unused = padding == 2 ? 0xFFFFu : padding == 1 ? 0xFFu : 0u;
    if (v & unused) {
        const std::size_t at = base + data_symbols - 1;
        return decode_error("invalid last symbol " + describe_symbol(s[data_symbols - 1]) +
                            " at offset " + std::to_string(origin + at) +
                            ": its unused low bits are not zero");
    }
    dst[0] = static_cast<std::uint8_t>(v >> 16);
    if (padding < 2) dst[1] = static_cast<std::uint8_t>(v >> 8);
    if (padding < 1) dst[2] = static_cast<std::uint8_t>(v);
    return {};
}

}  // namespace

Result<Bytes> decode_payload(std::string_view data) {
    FENNIC_TRY(prepared, prepare(data));
    Bytes out;
    out.resize(prepared->size);
    FENNIC_CHECK(decode_into(*prepared, out.data()));
    return out;
}

Result<std::span<const std::uint8_t>> decode_payload_in_place(std::span<char> data) {
    FENNIC_TRY(prepared, prepare(std::string_view(data.data(), data.size())));
    auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
    FENNIC_CHECK(decode_into(*prepared, bytes));
    return std::span<const std::uint8_t>(bytes, prepared->size);
}

namespace {

// At most this much text is read at once: the pages it lands on stay in use
// until the bytes decoded after them reach that far.
constexpr std::size_t kStreamRead = std::size_t{1} << 20;

}  // namespace

PayloadStream::PayloadStream(std::size_t expected_size) {
    // Room for the whole text, which is held only when it is kept as text:
    // address space, as pages are touched when written.
    buffer_.resize(std::max<std::size_t>(expected_size, 4));
}

std::span<char> PayloadStream::space() {
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // more text than expected
    return {reinterpret_cast<char*>(buffer_.data()) + end_, std::min(buffer_.size() - end_, kStreamRead)};
}

void PayloadStream::commit(std::size_t n) {
    const std::size_t from = end_;
    end_ += n;
    take(from);
}

void PayloadStream::take(std::size_t from) {
    std::uint8_t* const base = buffer_.data();
    if (!comma_seen_) {
        // Everything up to the first comma is a header that the payload
        // drops, together with whatever was made of it so far.
        if (const void* comma = std::memchr(base + from, ',', end_ - from)) {
            comma_seen_ = true;
            const std::size_t after = static_cast<const std::uint8_t*>(comma) - base + 1;
            std::memmove(base, base + after, end_ - after);
            end_ -= after;
            decoded_ = 0;
            kept_ = false;
        }
    }
    if (kept_) return;

    // The text not yet decoded starts right behind the bytes. Each group is
    // read whole before its three bytes are written, at or before it.
    std::size_t at = decoded_;
    std::size_t out = decoded_;
    for (; end_ - at >= 4; at += 4, out += 3) {
        const std::uint8_t* in = base + at;
        const std::uint32_t v = kTables.at[0][in[0]] | kTables.at[1][in[1]] | kTables.at[2][in[2]] |
                                kTables.at[3][in[3]];
        if (v & kBadMask) {
            kept_ = true;
            break;
        }
        base[out] = static_cast<std::uint8_t>(v >> 16);
        base[out + 1] = static_cast<std::uint8_t>(v >> 8);
        base[out + 2] = static_cast<std::uint8_t>(v);
    }
    std::memmove(base + out, base + at, end_ - at);
    end_ = out + (end_ - at);
    decoded_ = out;
}

Result<std::span<const std::uint8_t>> PayloadStream::finish() {
    if (result_) return *result_;
    // The bytes so far come from whole groups of the alphabet that began the
    // body, so the text kept behind them is the rest of that body: trimmed
    // at its end (at both ends while nothing was decoded), and judged with
    // the symbols before it counted in.
    const std::size_t origin = decoded_ / 3 * 4;
    std::string_view rest(reinterpret_cast<const char*>(buffer_.data()) + decoded_, end_ - decoded_);
    rest = origin == 0 ? trim_space(rest) : trim_end(rest);
    auto prepared = prepare_body(rest, origin);
    if (!prepared) {
        result_ = make_error(prepared.error());
    } else if (auto decoded = decode_into(*prepared, buffer_.data() + decoded_); !decoded) {
        result_ = make_error(decoded.error());
    } else {
        result_ = std::span<const std::uint8_t>(buffer_.data(), decoded_ + prepared->size);
    }
    return *result_;
}

std::unique_ptr<shell::ArgumentDecoder> data_payload_decoder(std::string_view key, std::size_t expected_size) {
    if (key == "data") return std::make_unique<PayloadStream>(expected_size);
    return nullptr;
}

PayloadDecode payload_decode(const shell::Arguments::Payload& payload) {
    if (payload.decoder != nullptr) return [decoder = payload.decoder] { return decoder->finish(); };
    return [text = payload.text] { return decode_payload_in_place(*text); };
}

}  // namespace fennic::commands
