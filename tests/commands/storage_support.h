#pragma once
// Helpers shared by the storage and purge tests: a home of data folders
// inside a temporary folder and byte-exact file access.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "commands/purge_targets.h"
#include "support/fake_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fennic::testing {

using TempDir = fennic::test::TempDir;

// The shared helpers under the names these tests have always used.
using ScopedEnv = fennic::test::ScopedEnv;
using FakeApp = fennic::test::FakeApp;

// The user's data folders made the test's own for its life.
//
// On Linux the three data-folder variables point into `root`: HOME
// (root/home), XDG_DATA_HOME (root/data) and XDG_CONFIG_HOME (root/config).
//
// Windows gives its known folders no per-process override, so there `data`
// and `config` are the real local and roaming application data folders (of
// the test run's own Wine prefix), and `home` is root/home. The program's
// folders in them (the storage folder, its old and sibling names and the
// folders named after the identifier) are moved aside into `root` while the
// object lives; what the test leaves there is removed and the originals are
// put back.
struct IsolatedHome {
    explicit IsolatedHome(const std::filesystem::path& root);
    ~IsolatedHome();
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    std::filesystem::path home, data, config;
    ScopedEnv env;

private:
    std::filesystem::path saved_;
};

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#if defined(_WIN32)
// The local application data known folder as the system reports it, asked
// directly rather than through the code under test; empty if unknown.
std::filesystem::path known_local_app_data();
#endif

// The demo app's folders under local data, given to the commands as the
// program gives them its own: the storage folder and the purge's folders.
inline const std::string kStorageFolder = "Pellor-Vant-Ressik";
inline const commands::PurgeNames kPurgeNames{{"Quenmar-Dalo", kStorageFolder, "Pellor Vant Ressik"}, kStorageFolder};

// The storage file under the data folder `base`.
inline std::filesystem::path state_file(const std::filesystem::path& base) {
    return base / kStorageFolder / "state" / "local-storage-state.json";
}

// Entries of the folder other than the lock file that writers share.
inline std::size_t entries_in(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().extension() != ".lock";
    }
    return count;
}

}  // namespace fennic::testing
