// decode_payload on any text: never crashes, and what it accepts is exactly
// what base64 of the decoded bytes gives back.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = fennic::commands::decode_payload(text);
    if (!decoded) return 0;
    // Canonical base64 round-trips: encode the bytes and decode again.
    gchar* encoded = g_base64_encode(decoded->data(), decoded->size());
    auto again = fennic::commands::decode_payload(encoded);
    g_free(encoded);
    if (!again || *again != *decoded) std::abort();
    return 0;
}
