#include "commands/local_state_cache.h"

#include <string>
#include <utility>

#include "commands/local_state_text.h"

namespace fennic::commands {
namespace fs = std::filesystem;

namespace {

void forget(LocalStateCache& cache) {
    cache.path.clear();
    cache.bytes.reset();
    cache.state.clear();
    cache.encoded = false;
}

// Puts `change` into `state` and gives back what undoes it: the entry's
// previous value, or nothing when the key was not stored.
std::optional<std::string> apply(LocalState& state, const LocalStateChange& change) {
    std::optional<std::string> previous;
    const auto found = state.find(change.key);
    // Moving leaves the stored string unspecified, so the code below must overwrite or erase it.
    if (found != state.end()) previous = std::move(found->second);
    if (change.value) {
        if (found != state.end()) {
            found->second = *change.value;
        } else {
            state.emplace(change.key, *change.value);
        }
    } else if (found != state.end()) {
        state.erase(found);
    }
    return previous;
}

void undo(LocalState& state, const std::string& key, std::optional<std::string> previous) {
    if (previous) {
        state.insert_or_assign(key, std::move(*previous));
    } else {
        state.erase(key);
    }
}

// The file's next text, for the kept map with `change` already made.
Result<std::string> new_text(const LocalStateCache& cache, const LocalStateChange& change) {
    // A file laid out by hand, such as {"a":"1"} on one line, is encoded whole on its first
    // change; later changes edit single lines.
    if (!cache.encoded || !cache.bytes) return encode_local_state(cache.state);
    if (change.value) return local_state_text_with(*cache.bytes, change.key, *change.value);
    return local_state_text_without(*cache.bytes, change.key);
}

}  // namespace

Result<const LocalState*> load_local_state(LocalStateCache& cache, const fs::path& path) {
    auto bytes = read_local_state_file(path);
    if (!bytes) {
        forget(cache);
        return make_error(bytes.error());
    }
    // Two absent values compare equal, so a file still missing at the kept path is also a hit.
    if (cache.path == path && *bytes == cache.bytes) return &cache.state;

    LocalState state;
    if (*bytes) {
        auto decoded = decode_local_state(**bytes);
        if (!decoded) {
            forget(cache);
            return make_error(decoded.error());
        }
        state = std::move(*decoded);
    }
    cache.path = path;
    cache.bytes = std::move(*bytes);
    cache.state = std::move(state);
    cache.encoded = false;  // any layout reads; only the writer's own can be edited
    return &cache.state;
}

Result<void> change_local_state(LocalStateCache& cache, const fs::path& path, const LocalStateChange& change,
                                std::size_t max_bytes) {
    FENNIC_CHECK(load_local_state(cache, path));

    auto previous = apply(cache.state, change);
    auto text = new_text(cache, change);
    const std::size_t now = cache.bytes ? cache.bytes->size() : 0;
    Result<void> outcome;
    if (text && text->size() > max_bytes && text->size() > now) {
        // Refused before anything is made on disk, the folders included.
        outcome = make_error("Failed to store the item: the store would hold " + std::to_string(text->size()) +
                             " bytes, more than its limit of " + std::to_string(max_bytes));
    } else if (auto folder = make_local_state_folder(path); !folder) {
        outcome = std::move(folder);
    } else if (!text) {
        outcome = make_error(text.error());
    } else {
        outcome = replace_local_state_file(path, *text);
    }
    if (!outcome) {
        undo(cache.state, change.key, std::move(previous));
        return outcome;
    }
    cache.bytes = std::move(*text);
    cache.encoded = true;
    return {};
}

}  // namespace fennic::commands
