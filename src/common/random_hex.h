#pragma once
// Names and secrets made of random bytes from the system's generator
// (libsodium's), written as lower-case hexadecimal digits.
#include <cstddef>
#include <string>

namespace fennic {

// 2 * `bytes` hexadecimal digits.
std::string random_hex(std::size_t bytes);

}  // namespace fennic
