#include "commands/payload.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

namespace fennic::commands {
namespace {

struct DecodeCase {
    const char* name;
    std::string data;
    // Exactly one of the two is expected: the decoded bytes or the message.
    std::optional<std::string> bytes;
    std::optional<std::string> error;
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.name; }

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kPrefix = "Failed to decode file payload: ";

class PayloadDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PayloadDecode, GivesBytesOrDescribesTheFault) {
    const DecodeCase& c = GetParam();
    const auto decoded = decode_payload(c.data);
    if (c.bytes) {
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(as_text(*decoded), *c.bytes);
    } else {
        ASSERT_FALSE(decoded.ok()) << "decoded to " << decoded->size() << " bytes";
        EXPECT_EQ(decoded.error(), kPrefix + *c.error);
    }
}

// Decoding where the text lies gives the same bytes and the same faults.
TEST_P(PayloadDecode, InPlaceGivesTheSameOutcome) {
    const DecodeCase& c = GetParam();
    std::string text = c.data;
    const auto decoded = decode_payload_in_place(text);
    if (c.bytes) {
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
        EXPECT_EQ(static_cast<const void*>(decoded->data()), static_cast<const void*>(text.data()));
    } else {
        ASSERT_FALSE(decoded.ok()) << "decoded to " << decoded->size() << " bytes";
        EXPECT_EQ(decoded.error(), kPrefix + *c.error);
    }
}

// Decoding as the text arrives gives the same bytes and the same faults,
// wherever the text is cut: whole, at any one place, and byte by byte.
TEST_P(PayloadDecode, StreamedGivesTheSameOutcomeWhereverTheTextIsCut) {
    const DecodeCase& c = GetParam();
    const auto feed = [&](const std::vector<std::size_t>& cuts) {
        PayloadStream stream(c.data.size());
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            while (at < cut) {
                const auto space = stream.space();
                ASSERT_FALSE(space.empty());
                const std::size_t n = std::min(space.size(), cut - at);
                std::memcpy(space.data(), c.data.data() + at, n);
                stream.commit(n);
                at += n;
            }
        }
        const auto decoded = stream.finish();
        if (c.bytes) {
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
        } else {
            ASSERT_FALSE(decoded.ok()) << "decoded to " << decoded->size() << " bytes";
            EXPECT_EQ(decoded.error(), kPrefix + *c.error);
        }
    };
    const std::size_t n = c.data.size();
    feed({n});
    for (std::size_t cut = 1; cut < n; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        feed({cut, n});
    }
    std::vector<std::size_t> each(n);
    for (std::size_t i = 0; i < n; ++i) each[i] = i + 1;
    SCOPED_TRACE("byte by byte");
    feed(each);
}

INSTANTIATE_TEST_SUITE_P(
    Payload, PayloadDecode,
    ::testing::Values(
        DecodeCase{"png_header_behind_data_url", "data:image/png;base64,iVBORw0KGgo=",
                   std::string("\x89PNG\r\n\x1a\n", 8), {}},
        DecodeCase{"hello_without_header", "aGVsbG8=", "hello", {}},
        DecodeCase{"hello_missing_its_padding", "aGVsbG8", {},
                   "invalid padding: the last group has 3 symbols and must be padded with '=' "
                   "to four (length 7)"},
        DecodeCase{"two_symbol_group_missing_padding", "aGVsbA", {},
                   "invalid padding: the last group has 2 symbols and must be padded with '=' "
                   "to four (length 6)"},
        DecodeCase{"one_symbol_left_over", "aGVsb", {},
                   "invalid length 5: a last group of one symbol cannot hold a byte"},
        DecodeCase{"any_header_and_blanks_around", "x,  aGVsbG8=  ", "hello", {}},
        DecodeCase{"line_breaks_and_tabs_around", "x,\r\n\taGVsbG8=\n\v\f", "hello", {}},
        DecodeCase{"unicode_spaces_around",
                   "x,\xC2\xA0\xE3\x80\x80\xE1\x9A\x80\xE2\x80\x8A" "aGVsbG8="
                   "\xE2\x80\xA9\xC2\x85\xE2\x80\xAF\xE2\x81\x9F\xE2\x80\x80\xE2\x80\xA8",
                   "hello", {}},
        DecodeCase{"zero_width_space_is_no_white_space", "\xE2\x80\x8B" "aGVsbG8=", {},
                   "invalid symbol 0xE2 at offset 0"},
        DecodeCase{"blank_inside", "x,aGVs bG8=", {}, "invalid symbol ' ' (0x20) at offset 4"},
        DecodeCase{"line_break_inside", "aGVs\nbG8=", {}, "invalid symbol 0x0A at offset 4"},
        DecodeCase{"blank_inside_a_cut_off_text", "aGV sbG", {},
                   "invalid symbol ' ' (0x20) at offset 3"},
        DecodeCase{"only_a_comma", ",", "", {}},
        DecodeCase{"nothing_at_all", "", "", {}},
        DecodeCase{"only_white_space_after_header", "data:,\n  \t", "", {}},
        DecodeCase{"only_the_first_comma_ends_the_header", "a,b,aGVsbG8=", {},
                   "invalid symbol ',' (0x2C) at offset 1"},
        DecodeCase{"bad_symbol_in_the_middle", "aGVs*G8=", {}, "invalid symbol '*' (0x2A) at offset 4"},
        DecodeCase{"url_safe_alphabet_refused", "-_-_", {}, "invalid symbol '-' (0x2D) at offset 0"},
        DecodeCase{"bad_symbol_in_the_last_group", "aGVsb!8=", {}, "invalid symbol '!' (0x21) at offset 5"},
        DecodeCase{"padding_in_the_middle", "aG=sbG8=", {}, "invalid padding: '=' at offset 2"},
        DecodeCase{"padding_group_before_the_end", "aGU=aGU=", {}, "invalid padding: '=' at offset 3"},
        DecodeCase{"three_padding_symbols", "aGU===", {}, "invalid padding: '=' at offset 3"},
        DecodeCase{"padding_only", "====", {}, "invalid padding: '=' at offset 0"},
        DecodeCase{"symbol_after_padding", "aG=s", {}, "invalid padding: '=' at offset 2"},
        DecodeCase{"leftover_bits_one_padding", "aGVsbG9=", {},
                   "invalid last symbol '9' (0x39) at offset 6: its unused low bits are not zero"},
        DecodeCase{"leftover_bits_two_paddings", "aB==", {},
                   "invalid last symbol 'B' (0x42) at offset 1: its unused low bits are not zero"},
        DecodeCase{"two_bytes", "aGU=", "he", {}},
        DecodeCase{"one_byte", "aA==", "h", {}},
        DecodeCase{"high_symbols", "+/+/", "\xFB\xFF\xBF", {}},
        // Text that begins as plain groups and turns out otherwise further on.
        DecodeCase{"comma_after_many_groups", "aGVsbG8gd29y,aGVsbG8=", "hello", {}},
        DecodeCase{"padding_and_blanks_after_many_groups", "data:;base64,aGVsbG8gd29ybGQhaGU= \r\n",
                   "hello world!he", {}},
        DecodeCase{"fault_after_many_groups", "aGVsbG8gd29ybGQh*GVs", {},
                   "invalid symbol '*' (0x2A) at offset 16"},
        DecodeCase{"blank_after_many_groups", "x,aGVsbG8gd29ybGQh aGVs", {},
                   "invalid symbol ' ' (0x20) at offset 16"},
        DecodeCase{"cut_short_after_many_groups", "aGVsbG8gd29ybGQhaGV", {},
                   "invalid padding: the last group has 3 symbols and must be padded with '=' "
                   "to four (length 19)"},
        DecodeCase{"leftover_bits_after_many_groups", "aGVsbG8gd29ybGQhaB==", {},
                   "invalid last symbol 'B' (0x42) at offset 17: its unused low bits are not zero"}),
    [](const ::testing::TestParamInfo<DecodeCase>& param_info) { return std::string(param_info.param.name); });

// Canonical base64 (padded, the standard alphabet) by libsodium's encoder,
// the reference the decoder is checked against.
std::string canonical_base64(const std::vector<unsigned char>& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Every length of one to three groups and more, every byte value, against
// libsodium's encoder as the reference for canonical base64.
TEST(PayloadDecodeRoundTrip, DecodesWhatACanonicalEncoderWrote) {
    std::mt19937 rng(1542);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 300; ++length) {
        std::vector<unsigned char> original(length);
        for (auto& b : original) b = static_cast<unsigned char>(byte(rng));
        if (length == 256) {
            for (std::size_t i = 0; i < 256; ++i) original[i] = static_cast<unsigned char>(i);
        }
        const std::string data = "data:application/octet-stream;base64," + canonical_base64(original);

        const auto decoded = decode_payload(data);
        ASSERT_TRUE(decoded.ok()) << "length " << length << ": " << decoded.error();
        ASSERT_EQ(*decoded, Bytes(original.begin(), original.end())) << "length " << length;

        std::string text = data;
        const auto in_place = decode_payload_in_place(text);
        ASSERT_TRUE(in_place.ok()) << "length " << length << ": " << in_place.error();
        ASSERT_EQ(Bytes(in_place->begin(), in_place->end()), Bytes(original.begin(), original.end()))
            << "length " << length;
    }
}

// A payload of megabytes, arriving in reads of every size the transport may
// give, decodes to its bytes.
TEST(PayloadStreamRoundTrip, DecodesMegabytesArrivingInUnevenReads) {
    std::mt19937 rng(77);
    std::vector<unsigned char> original(3 * 1000 * 1000 + 1);
    for (auto& b : original) b = static_cast<unsigned char>(rng());
    const std::string data = "data:application/octet-stream;base64," + canonical_base64(original) + "\n";

    PayloadStream stream(data.size());
    std::uniform_int_distribution<std::size_t> read_size(1, 300 * 1000);
    for (std::size_t at = 0; at < data.size();) {
        const auto space = stream.space();
        const std::size_t n = std::min({space.size(), read_size(rng), data.size() - at});
        std::memcpy(space.data(), data.data() + at, n);
        stream.commit(n);
        at += n;
    }
    const auto decoded = stream.finish();
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(Bytes(decoded->begin(), decoded->end()), Bytes(original.begin(), original.end()));
}

TEST(PayloadStreamRoundTrip, OnlyTheDataArgumentIsDecodedAsItArrives) {
    EXPECT_NE(data_payload_decoder("data", 10), nullptr);
    EXPECT_EQ(data_payload_decoder("filename", 10), nullptr);
    EXPECT_EQ(data_payload_decoder("Data", 10), nullptr);
}

}  // namespace
}  // namespace fennic::commands
