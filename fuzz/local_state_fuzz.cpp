// The storage file reader on any bytes: never crashes, a store it reads is
// written and read back to the same map, and editing the written text one
// entry at a time gives exactly the text of the changed map.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/local_state.h"
#include "commands/local_state_text.h"

namespace {

using fennic::commands::encode_local_state;
using fennic::commands::LocalState;

void check_edits(const LocalState& state, const std::string& text, const std::string& key) {
    LocalState with = state;
    with[key] = key;
    const auto whole = encode_local_state(with);
    const auto edited = fennic::commands::local_state_text_with(text, key, key);
    if (whole.ok() != edited.ok()) std::abort();
    if (whole ? *edited != *whole : edited.error() != whole.error()) std::abort();
    LocalState without = state;
    without.erase(key);
    if (fennic::commands::local_state_text_without(text, key) != *encode_local_state(without)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto state = fennic::commands::decode_local_state(bytes);
    if (!state) return 0;
    auto text = encode_local_state(*state);
    if (!text) std::abort();  // every string it read can be written
    auto again = fennic::commands::decode_local_state(*text);
    if (!again || *again != *state) std::abort();

    // Every stored key (of the first few), and keys just beside each.
    int checked = 0;
    for (const auto& [key, value] : *state) {
        if (++checked > 8) break;
        check_edits(*state, *text, key);
        check_edits(*state, *text, key + '\0');
        if (!key.empty()) check_edits(*state, *text, key.substr(0, key.size() - 1));
    }
    check_edits(*state, *text, "");
    check_edits(*state, *text, "\x7F");
    return 0;
}
