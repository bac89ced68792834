#include "commands/storage_commands.h"

#include <mutex>
#include <string_view>

#include "commands/command_table.h"
#include "commands/local_state.h"
#include "commands/local_state_cache.h"
#include "common/text.h"
#include "sys/file_lock.h"

namespace fennic::commands {
namespace {

// The storage lock and the map it guards, kept between commands (see
// local_state_cache.h for why a kept map never hides a change of the file).
// Created on first use, lives until the process ends.
struct Storage {
    std::mutex lock;
    LocalStateCache cache;
};

Storage& storage() {
    static Storage instance;
    return instance;
}

constexpr std::string_view kKeyRequired = "Storage key is required";

// Another process of the program may change the store at the same moment
// (two instances can run when the single-instance guard could not be set
// up): a lock file beside the store makes their read-change-write cycles
// take turns. Without the lock file (a folder that cannot be made) the write
// itself reports the failure.
std::unique_ptr<sys::FileLock> lock_between_processes(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Appended as a path: text of the path would pass through the ANSI code
    // page on Windows, and a folder named outside it would lose the lock.
    std::filesystem::path lock_path = path;
    lock_path += ".lock";
    auto lock = sys::lock_file(lock_path);
    return lock ? std::move(*lock) : nullptr;
}

// Reads, changes and writes back the store, all under the locks. A read
// failure leaves the file exactly as it was.
CommandResult change_store(const std::string& storage_folder, const LocalStateChange& change) {
    Storage& store = storage();
    const std::lock_guard guard(store.lock);
    const auto path = local_state_path(storage_folder);
    if (!path) return CommandResult::failure(path.error());
    const auto between_processes = lock_between_processes(*path);
    if (auto changed = change_local_state(store.cache, *path, change, kMaxLocalStateBytes); !changed) {
        return CommandResult::failure(changed.error());
    }
    return CommandResult::ok();
}

}  // namespace

ReadAppStorageResult read_app_storage(const std::string& storage_folder) {
    auto state = [&]() -> Result<LocalState> {
        Storage& store = storage();
        const std::lock_guard guard(store.lock);
        const auto path = local_state_path(storage_folder);
        if (!path) return make_error(path.error());
        FENNIC_TRY(loaded, load_local_state(store.cache, *path));
        return **loaded;
    }();
    if (!state) return ReadAppStorageResult{false, std::nullopt, state.error()};
    return ReadAppStorageResult{true, std::move(*state), std::nullopt};
}

CommandResult write_app_storage_item(const std::string& storage_folder, const std::string& key,
                                     const std::string& value) {
    const std::string_view trimmed = trim_unicode_whitespace(key);
    if (trimmed.empty()) return CommandResult::failure(std::string(kKeyRequired));
    return change_store(storage_folder, {std::string(trimmed), value});
}

CommandResult remove_app_storage_item(const std::string& storage_folder, const std::string& key) {
    const std::string_view trimmed = trim_unicode_whitespace(key);
    if (trimmed.empty()) return CommandResult::failure(std::string(kKeyRequired));
    return change_store(storage_folder, {std::string(trimmed), std::nullopt});
}

// The runners of the command table (command_table.cpp).
Result<Json> run_read_app_storage(const CommandCall& call) {
    return to_json(read_app_storage(call.services.storage_folder));
}

Result<Json> run_write_app_storage_item(const CommandCall& call) {
    FENNIC_TRY(key, call.args.required_string("key"));
    FENNIC_TRY(value, call.args.required_string("value"));
    return to_json(write_app_storage_item(call.services.storage_folder, **key, **value));
}

Result<Json> run_remove_app_storage_item(const CommandCall& call) {
    FENNIC_TRY(key, call.args.required_string("key"));
    return to_json(remove_app_storage_item(call.services.storage_folder, **key));
}

}  // namespace fennic::commands
