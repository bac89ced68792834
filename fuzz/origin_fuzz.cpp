// Origins and address patterns from any text: never crash, and an origin
// that parses, written out again, parses to the same parts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto origin = fennic::shell::parse_origin(text);
    const auto pattern = fennic::shell::parse_remote_pattern(text);
    if (origin && pattern) (void)fennic::shell::matches(*pattern, *origin);
    if (origin) {
        const std::string written = origin->scheme + "://" + origin->host +
                                    (origin->port >= 0 ? ":" + std::to_string(origin->port) : "");
        const auto again = fennic::shell::parse_origin(written);
        if (!again || again->scheme != origin->scheme || again->host != origin->host || again->port != origin->port)
            std::abort();
    }
    return 0;
}
