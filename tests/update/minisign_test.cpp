// Signatures made by the real minisign tool, checked by the program's own
// verification.
#include "update/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/base64.h"
#include "support/temp_dir.h"

namespace fennic::update {
namespace {

using test::read_file;

using test::base64_of;

// The file's digest and bytes as the download hands them over.
Result<void> verify_file(const std::string& signature_b64, const std::string& key_b64, const std::string& bytes) {
    // The key is parsed before the signature, so when both are malformed the key's error is the
    // one returned. Each argument is the base64 of a whole minisign file, comment lines included.
    auto key = parse_public_key(key_b64);
    if (!key) return make_error(key.error());
    auto signature = parse_signature(signature_b64);
    if (!signature) return make_error(signature.error());
    // Both the digest and the raw bytes go to verify_signature because minisign's two forms sign
    // different things: a prehashed signature covers the BLAKE2b-512 digest, a legacy one the
    // file's bytes themselves.
    Blake2b512 hash;
    // In pieces, as chunks arrive.
    for (std::size_t at = 0; at < bytes.size(); at += 1000) hash.update(std::string_view(bytes).substr(at, 1000));
    const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return verify_signature(*signature, *key, hash.finish(), span);
}

// The keys, the file and its signatures, made by the real minisign tool when
// the tests were configured (support/make_minisign_material.sh).
class MinisignTest : public ::testing::Test {
protected:
    static std::string material(const char* name) {
        return read_file(std::filesystem::path(FENNIC_MINISIGN_MATERIAL) / name);
    }
    static std::string signature(bool legacy) {
        return base64_of(material(legacy ? "release-legacy.minisig" : "release.minisig"));
    }

    const std::string key = base64_of(material("release.pub"));
    const std::string other = base64_of(material("other.pub"));
    // Kept as plain text beside its base64 form, since the forged key id below is cut out of this
    // file's second line.
    const std::string other_public_file = material("other.pub");
    const std::string content = material("update.zip");
};

TEST_F(MinisignTest, PrehashedAndLegacySignaturesVerify) {
    // Pins the generated file to known bytes. It is 100000 + 10 = 100010 bytes long, so
    // verify_file hashes it in 101 pieces, the last one 10 bytes short of nothing but the tail.
    ASSERT_EQ(content, std::string(100000, 'x') + "the update");
    for (bool legacy : {false, true}) {
        const auto sig = signature(legacy);
        auto parsed = parse_signature(sig);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trusted_comment, "timestamp:1 file:update.zip");
        auto verified = verify_file(sig, key, content);
        EXPECT_TRUE(verified.ok()) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
    }
}

TEST_F(MinisignTest, RejectsTamperedForgedAndMalformed) {
    const std::string sig = signature(false);
    const std::string legacy_sig = signature(true);
    // The lines changed below are the legacy signature's.
    const std::string sig_text = material("release-legacy.minisig");
    const std::string other_sig = base64_of(material("other.minisig"));

    // The signature file with one line changed.
    const auto with_line = [&sig_text](int index, const std::string& replacement) {
        // Lines count from 0: 1 is the signature line and 2 the trusted comment. The loop steps
        // past one newline per line, and the replaced range ends before the line's own newline, so
        // the line structure stays intact. Every line before the index must end in a newline, or
        // the search would start again at the top.
        std::string text = sig_text;
        std::size_t start = 0;
        for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
        const std::size_t end = text.find('\n', start);
        text.replace(start, end - start, replacement);
        return base64_of(text);
    };
    // The key id of the other key written into a signature of this one.
    const auto forged_key_id = [&]() {
        std::string text = sig_text;
        const std::size_t start = text.find('\n') + 1;
        const std::size_t end = text.find('\n', start);
        std::vector<unsigned char> raw(80);
        std::size_t len = 0;
        // The decoded line holds a 2-byte algorithm mark, an 8-byte key id and a 64-byte
        // signature, 74 bytes in all, which fits the 80-byte buffer; len receives the real count.
        sodium_base642bin(raw.data(), raw.size(), text.data() + start, end - start, nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        const std::string& other_pub = other_public_file;
        const std::size_t ps = other_pub.find('\n') + 1;
        std::vector<unsigned char> pub(80);
        std::size_t publen = 0;
        // 56 base64 characters decode to 42 bytes: the 2-byte mark, the 8-byte key id and the
        // 32-byte public key.
        sodium_base642bin(pub.data(), pub.size(), other_pub.data() + ps, 56, nullptr, &publen, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        // Bytes 2 to 9 are the key id in both layouts. Only these change, so the id matches the
        // other key while the signature itself was still made by the first one.
        std::copy(pub.begin() + 2, pub.begin() + 10, raw.begin() + 2);
        // Only the first len bytes are encoded again; the buffer's unused tail would make the line
        // too long.
        return with_line(1, base64_of(std::string(raw.begin(), raw.begin() + static_cast<long>(len))));
    }();

    std::string tampered = content;
    // One byte changes and the length stays the same, so only the cryptographic check can notice
    // it.
    tampered[500] = 'y';
    // These two texts tell a key id that does not match from a signature that does not hold. The
    // forged id gets past the first and must end in the second.
    const char* different = "The signature was created with a different key than the one provided";
    const char* failed = "The signature verification failed";
    struct Row {
        const char* what;
        std::string signature;
        std::string key;
        std::string bytes;
        const char* error;  // nullptr: a message of our own
    };
    // The altered trusted comment fails although file and key are right, because minisign's second
    // signature covers that comment too. Rows with nullptr must fail while the key or signature is
    // being read.
    const Row rows[] = {
        {"tampered file", sig, key, tampered, failed},
        {"tampered file, legacy", legacy_sig, key, tampered, failed},
        {"signed with another key", other_sig, key, content, different},
        {"checked with another key", sig, other, content, different},
        {"forged key id", forged_key_id, other, content, failed},
        {"tampered trusted comment", with_line(2, "trusted comment: timestamp:2 file:update.zip"),
         key, content, failed},
        {"truncated signature", sig.substr(0, sig.size() / 2), key, content, nullptr},
        {"signature not base64", "not*base64!", key, content, nullptr},
        {"signature line not base64", with_line(1, "RUQ*notbase64"), key, content, nullptr},
        {"signature line too short", with_line(1, "RUQAAAAA"), key, content, nullptr},
        {"no trusted comment", with_line(2, "comment: x"), key, content, nullptr},
        {"empty key", sig, "", content, nullptr},
        {"key not base64", sig, "%%%", content, nullptr},
        {"key is a signature", sig, sig, content, nullptr},
    };
    for (const auto& row : rows) {
        auto verified = verify_file(row.signature, row.key, row.bytes);
        ASSERT_FALSE(verified.ok()) << row.what;
        if (row.error != nullptr) {
            EXPECT_EQ(verified.error(), row.error) << row.what;
        } else {
            // A malformed input must not be reported as a failed verification or a wrong key, and
            // its message must say something.
            EXPECT_NE(verified.error(), failed) << row.what;
            EXPECT_NE(verified.error(), different) << row.what;
            EXPECT_FALSE(verified.error().empty()) << row.what;
        }
    }
}

}  // namespace
}  // namespace fennic::update
