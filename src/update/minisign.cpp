/*
 * Reads minisign public keys and signatures and verifies a download against them with libsodium.
 * Both parsers undo the outer base64, split the text into lines and then decode the binary fields,
 * checking each length before copying. verify_signature takes the parsed values with either the
 * finished hash or the file's bytes. Blake2b512 produces that hash piece by piece: feed the data
 * in order, then call finish once.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace fennic::update {
namespace {

// Blake2b512 reaches sodium's state by casting its own byte storage, so the build must stop if
// that type outgrows 384 bytes.
static_assert(sizeof(crypto_generichash_state) <= 384, "state buffer too small");

void ensure_sodium() {
    // Safe to call from several threads and more than once.
    if (sodium_init() < 0) std::abort();
}

// Strict base64 (standard alphabet, padding required). The outer encoding
// may be wrapped over lines, as base64 tools write it; the lines inside a
// minisign file may not.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text, const char* ignore, const char* what) {
    ensure_sodium();
    // Four characters give at most three bytes, and the extra three cover a partial group: a
    // 56-character key line gets 45 bytes of room and decodes to 42, so out is cut to length
    // afterwards.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Because end is passed, sodium can report success after stopping at a bad character;
    // comparing end with the end of the text is what rejects trailing garbage.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return make_error(std::string(what) + " is not valid base64");
    }
    out.resize(length);
    return out;
}

// The file's lines without their line ends; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The bound is inclusive, so text ending in a line feed yields one last empty line, removed
    // below: "a\r\nb\n" gives a, b and an empty line, then just a and b. The views point into
    // text, which must outlive them.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

Result<std::string> decode_file(std::string_view base64_of_file, const char* what) {
    FENNIC_TRY(bytes, decode_base64(base64_of_file, " \t\r\n", what));
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_of_file) {
    FENNIC_TRY(text, decode_file(base64_of_file, "the update public key"));
    const auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
        return make_error("the update public key is not a minisign public key file");
    }
    FENNIC_TRY(raw, decode_base64(lines[1], nullptr, "the update public key's key line"));
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which fixes the
    // offsets 2 and 10 below.
    if (raw->size() != 42) return make_error("the update public key's key line has the wrong length");
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return make_error("the update public key is not an Ed25519 key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<Signature> parse_signature(std::string_view base64_of_file) {
    FENNIC_TRY(text, decode_file(base64_of_file, "the update signature"));
    const auto lines = lines_of(*text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return make_error("the update signature is not a minisign signature file");
    }
    FENNIC_TRY(raw, decode_base64(lines[1], nullptr, "the update signature's signature line"));
    if (raw->size() != 74) return make_error("the update signature's signature line has the wrong length");
    Signature sig;
    // The letter case of the second byte tells a signature over the BLAKE2b-512 hash (D) from one
    // over the file itself (d).
    if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        sig.prehashed = true;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        sig.prehashed = false;
    } else {
        return make_error("the update signature uses an unknown algorithm");
    }
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    // The prefix is cut off because the global signature covers only the text after it.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    FENNIC_TRY(global, decode_base64(lines[3], nullptr, "the update signature's global signature"));
    if (global->size() != 64) return make_error("the update signature's global signature has the wrong length");
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

Result<void> verify_signature(const Signature& signature, const PublicKey& key, const Blake2b512Digest& digest,
                              std::span<const std::uint8_t> file) {
    ensure_sodium();
    // Checked first so that a signature made with another key gets its own error.
    if (signature.key_id != key.key_id) return make_error(kDifferentKey);
    // For a prehashed signature file is ignored and may be empty; otherwise the caller must pass
    // the whole file, and digest goes unused.
    const std::uint8_t* message = signature.prehashed ? digest.data() : file.data();
    const std::size_t length = signature.prehashed ? digest.size() : file.size();
    if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.key.data()) != 0) {
        return make_error(kVerificationFailed);
    }
    // The global signature covers the 64 signature bytes followed by the comment, so a two-byte
    // comment makes a 66-byte message. It binds the comment to this signature, and both checks
    // must pass.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return make_error(kVerificationFailed);
    }
    return {};
}

Blake2b512::Blake2b512() {
    ensure_sodium();
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0, 64);
}

void Blake2b512::update(std::span<const std::uint8_t> data) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()), data.data(), data.size());
}

void Blake2b512::update(std::string_view data) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Blake2b512Digest Blake2b512::finish() {
    Blake2b512Digest digest{};
    // Finalising uses up the state, so neither update nor finish may follow on the same object.
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), digest.data(), digest.size());
    return digest;
}

}  // namespace fennic::update
