#include "commands/storage_commands.h"

#include <mutex>
#include <string_view>

#include "commands/local_state.h"
#include "common/text.h"

namespace fennic::commands {
namespace {

// Created on first use, lives until the process ends.
std::mutex& storage_lock() {
    static std::mutex lock;
    return lock;
}

constexpr std::string_view kKeyRequired = "Storage key is required";

// Reads, lets `change` edit the map and writes it back, all under the lock.
// A read failure leaves the file exactly as it was.
template <typename Change>
CommandResult change_local_state(Change&& change) {
    const std::lock_guard guard(storage_lock());
    auto state = read_local_state();
    if (!state) return CommandResult::failure(state.error());
    change(*state);
    if (auto written = write_local_state(*state); !written) return CommandResult::failure(written.error());
    return CommandResult::ok();
}

}  // namespace

ReadAppStorageResult read_app_storage() {
    auto state = [] {
        const std::lock_guard guard(storage_lock());
        return read_local_state();
    }();
    if (!state) return ReadAppStorageResult{false, std::nullopt, state.error()};
    return ReadAppStorageResult{true, std::move(*state), std::nullopt};
}

CommandResult write_app_storage_item(const std::string& key, const std::string& value) {
    const std::string_view trimmed = trim_unicode_whitespace(key);
    if (trimmed.empty()) return CommandResult::failure(std::string(kKeyRequired));
    return change_local_state([&](LocalState& state) { state[std::string(trimmed)] = value; });
}

CommandResult remove_app_storage_item(const std::string& key) {
    const std::string_view trimmed = trim_unicode_whitespace(key);
    if (trimmed.empty()) return CommandResult::failure(std::string(kKeyRequired));
    return change_local_state([&](LocalState& state) { state.erase(std::string(trimmed)); });
}

}  // namespace fennic::commands
