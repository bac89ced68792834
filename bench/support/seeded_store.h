#pragma once
// A temporary XDG_DATA_HOME holding an app storage file of `keys` entries
// ("key-N" → "value of key N"), for the storage benchmarks; the variable is
// restored and the folder removed afterwards.
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_names.h"
#include "commands/local_state.h"

namespace fennic::bench {

class SeededStore {
public:
    explicit SeededStore(long keys);
    ~SeededStore();
    SeededStore(const SeededStore&) = delete;
    SeededStore& operator=(const SeededStore&) = delete;

    const commands::LocalState& state() const { return state_; }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::optional<std::string> saved_;
    commands::LocalState state_;
};

// The folder of the store under local data: the program's own.
inline const std::string& storage_folder() { return app::app_names().storage_folder; }

// The store's entries, as SeededStore writes them.
commands::LocalState seeded_entries(long keys);

}  // namespace fennic::bench
