// Versions from the manifest: never crash; a parsed version written out
// parses to an equal version, and comparison is antisymmetric.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto half = text.size() / 2;
    const auto a = fennic::update::parse_version(text.substr(0, half));
    const auto b = fennic::update::parse_version(text.substr(half));
    for (const auto* v : {&a, &b}) {
        if (!*v) continue;
        const auto again = fennic::update::parse_version((*v)->text());
        if (!again || fennic::update::compare(*again, **v) != 0) std::abort();
    }
    if (a && b && fennic::update::compare(*a, *b) != -fennic::update::compare(*b, *a)) std::abort();
    return 0;
}
