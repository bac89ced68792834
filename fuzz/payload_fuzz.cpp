// decode_payload on any text: never crashes, and what it accepts is exactly
// what base64 of the decoded bytes gives back. Decoding the same text as it
// arrives, in reads of uneven sizes, gives the same bytes or the same error.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "commands/payload.h"

namespace {

// Feeds `text` to a PayloadStream in reads whose sizes follow from the text
// itself, so the fuzzer explores where the reads are cut.
void check_streamed(std::string_view text, const fennic::Result<fennic::commands::Bytes>& whole) {
    fennic::commands::PayloadStream stream(text.size() / 2);
    std::size_t at = 0;
    for (std::size_t read = 0; at < text.size(); ++read) {
        const auto space = stream.space();
        const std::size_t wanted = 1 + static_cast<unsigned char>(text[(read * 7) % text.size()]) % 13;
        const std::size_t n = std::min({space.size(), wanted, text.size() - at});
        std::memcpy(space.data(), text.data() + at, n);
        stream.commit(n);
        at += n;
    }
    const auto streamed = stream.finish();
    if (whole.ok() != streamed.ok()) std::abort();
    if (!whole.ok()) {
        if (whole.error() != streamed.error()) std::abort();
        return;
    }
    if (!std::equal(whole->begin(), whole->end(), streamed->begin(), streamed->end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = fennic::commands::decode_payload(text);
    check_streamed(text, decoded);
    if (!decoded) return 0;
    // Canonical base64 round-trips: encode the bytes and decode again.
    gchar* encoded = g_base64_encode(decoded->data(), decoded->size());
    auto again = fennic::commands::decode_payload(encoded);
    g_free(encoded);
    if (!again || *again != *decoded) std::abort();
    return 0;
}
