// The storage file reader on any bytes: never crashes, and a store it reads
// is written and read back to the same map.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/local_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto state = fennic::commands::decode_local_state(bytes);
    if (!state) return 0;
    auto text = fennic::commands::encode_local_state(*state);
    if (!text) std::abort();  // every string it read can be written
    auto again = fennic::commands::decode_local_state(*text);
    if (!again || *again != *state) std::abort();
    return 0;
}
