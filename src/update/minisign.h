#pragma once
// Minisign public keys and signatures, and their Ed25519 check. Both reach
// the program as base64 of the whole minisign file text.
//
// Public-key file:  "untrusted comment: ..." line, then base64 of
//                   "Ed" + 8-byte key id + 32-byte Ed25519 key.
// Signature file:   "untrusted comment: ..." line, base64 of algorithm
//                   ("ED": the signed message is the file's BLAKE2b-512
//                   hash; "Ed": the file itself) + 8-byte key id + 64-byte
//                   signature, a "trusted comment: ..." line, then base64 of
//                   the 64-byte global signature over the signature bytes
//                   followed by the trusted comment's text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::update {

inline constexpr const char* kDifferentKey = "The signature was created with a different key than the one provided";
inline constexpr const char* kVerificationFailed = "The signature verification failed";

using KeyId = std::array<std::uint8_t, 8>;
using Blake2b512Digest = std::array<std::uint8_t, 64>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = true;  // "ED"; false for the legacy "Ed"
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

Result<PublicKey> parse_public_key(std::string_view base64_of_file);
Result<Signature> parse_signature(std::string_view base64_of_file);

// The key id first, then the file's signature, then the global signature.
// `digest` is the file's BLAKE2b-512 hash; `file` the whole file, needed only
// for a legacy signature (pass an empty span otherwise).
Result<void> verify_signature(const Signature& signature, const PublicKey& key, const Blake2b512Digest& digest,
                              std::span<const std::uint8_t> file);

// BLAKE2b-512 over data given in pieces.
class Blake2b512 {
public:
    Blake2b512();
    void update(std::span<const std::uint8_t> data);
    void update(std::string_view data);
    Blake2b512Digest finish();

private:
    alignas(64) std::array<std::uint8_t, 384> state_{};
};

}  // namespace fennic::update
