#include "commands/storage_commands.h"

#include <mutex>
#include <string_view>

#include "commands/local_state.h"
#include "common/text.h"
#include "sys/file_lock.h"

namespace fennic::commands {
namespace {

// Created on first use, lives until the process ends.
std::mutex& storage_lock() {
    static std::mutex lock;
    return lock;
}

constexpr std::string_view kKeyRequired = "Storage key is required";

// Another process of the program may change the store at the same moment
// (two instances can run when the single-instance guard could not be set
// up): a lock file beside the store makes their read-change-write cycles
// take turns. Without the lock file (a folder that cannot be made) the write
// itself reports the failure.
std::unique_ptr<sys::FileLock> lock_between_processes() {
    auto path = local_state_path();
    if (!path) return nullptr;
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    auto lock = sys::lock_file(path->string() + ".lock");
    return lock ? std::move(*lock) : nullptr;
}

// Reads, lets `change` edit the map and writes it back, all under the locks.
// A read failure leaves the file exactly as it was.
template <typename Change>
CommandResult change_local_state(Change&& change) {
    const std::lock_guard guard(storage_lock());
    const auto between_processes = lock_between_processes();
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
