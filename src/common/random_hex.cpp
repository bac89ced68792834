/*
 * Fills a buffer with random bytes and spells it out as hexadecimal text.
 */
#include "common/random_hex.h"

#include <sodium.h>

#include <cstdlib>

namespace fennic {

std::string random_hex(std::size_t bytes) {
    // Initialising again is harmless; a negative result means there is no usable generator, and
    // the program stops.
    if (sodium_init() < 0) std::abort();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // The conversion also writes a NUL: 4 bytes need 9 characters, and 8 are returned.
    std::string hex(2 * bytes + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    hex.pop_back();  // the terminating NUL
    return hex;
}

}  // namespace fennic
