/*
 * Holds a process-wide environment change for each store's lifetime, so stores that overlap must
 * be destroyed in reverse order of construction.
 */
#include "support/seeded_store.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fennic::bench {
namespace fs = std::filesystem;

commands::LocalState seeded_entries(long keys) {
    commands::LocalState state;
    // Zero or negative `keys` gives an empty map; 3 gives key-0 to key-2.
    for (long k = 0; k < keys; ++k) state["key-" + std::to_string(k)] = "value of key " + std::to_string(k);
    return state;
}

SeededStore::SeededStore(long keys) : state_(seeded_entries(keys)) {
    std::string pattern = (fs::temp_directory_path() / "fennic-storage-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Copied before setenv, which may invalidate getenv's pointer; empty stays distinct from
    // unset.
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    if (!commands::write_local_state(storage_folder(), state_)) throw std::runtime_error("cannot seed the store");
}

SeededStore::~SeededStore() {
    if (saved_) {
        ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

}  // namespace fennic::bench
