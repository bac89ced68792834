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

#include "support/fake_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fennic::testing {

using TempDir = fennic::test::TempDir;

// The shared helpers under the names these tests have always used.
using ScopedEnv = fennic::test::ScopedEnv;
using FakeApp = fennic::test::FakeApp;

// The three data-folder variables pointed into `root`: HOME, XDG_DATA_HOME
// (root/data) and XDG_CONFIG_HOME (root/config).
struct IsolatedHome {
    explicit IsolatedHome(const std::filesystem::path& root)
        : home(root / "home"), data(root / "data"), config(root / "config") {
        env.set("HOME", home.string());
        env.set("XDG_DATA_HOME", data.string());
        env.set("XDG_CONFIG_HOME", config.string());
    }
    std::filesystem::path home, data, config;
    ScopedEnv env;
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

}  // namespace fennic::testing
