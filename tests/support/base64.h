#pragma once
// Base64 (padded, the standard alphabet) by libsodium's encoder, the way the
// manifest and the build carry keys and signatures.
#include <string>

namespace fennic::test {

std::string base64_of(const std::string& bytes);

}  // namespace fennic::test
