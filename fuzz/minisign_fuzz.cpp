// Keys and signatures as the manifest and the build settings carry them
// (base64 of minisign files): never crash, and a parsed pair verifies or
// fails with one of the two verification messages.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto key = fennic::update::parse_public_key(text);
    const auto signature = fennic::update::parse_signature(text);
    if (key && signature) {
        fennic::update::Blake2b512Digest digest{};
        const auto verified = fennic::update::verify_signature(*signature, *key, digest, {});
        if (!verified && verified.error() != fennic::update::kDifferentKey &&
            verified.error() != fennic::update::kVerificationFailed)
            std::abort();
    }
    return 0;
}
