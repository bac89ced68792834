/*
 * Encodes bytes as padded base64 with libsodium, whose length macro counts a closing NUL: three
 * bytes need five characters, cut to four.
 */
#include "support/base64.h"

#include <sodium.h>

namespace fennic::test {

std::string base64_of(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace fennic::test
