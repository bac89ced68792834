#pragma once
// Helpers shared by the storage and purge tests: environment variables
// restored on scope exit, a home of data folders inside a temporary folder,
// byte-exact file access and an application handle that only records exit
// requests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "support/temp_dir.h"

namespace fennic::testing {

using TempDir = fennic::test::TempDir;

// Sets or clears variables for the lifetime of the object and puts the
// previous values back afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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

// Only the folders and the exit request matter to the commands under test.
class FakeApp : public shell::App {
public:
    std::optional<std::filesystem::path> local_data;
    std::optional<std::filesystem::path> data;
    std::vector<int> exit_requests;

    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> app_local_data_dir() const override { return local_data; }
    std::optional<std::filesystem::path> app_data_dir() const override { return data; }
    Result<void> create_window(const shell::WindowSpec&) override { return make_error("no windows in tests"); }
    shell::Window* get_window(std::string_view) override { return nullptr; }
    Result<void> emit(const std::string&, const nlohmann::json&) override { return make_error("no pages in tests"); }
    void request_exit(int code) override { exit_requests.push_back(code); }
};

}  // namespace fennic::testing
