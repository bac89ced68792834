#pragma once
// A fresh folder under the system temporary directory, removed with its
// content when the test ends.
#include <filesystem>
#include <string>

// ScopedEnv lived here; tests that include this header still find it.
#include "support/scoped_env.h"

namespace fennic::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The environment variable that the system's temporary-directory query reads
// first: TMPDIR, or TMP on Windows.
const char* temp_dir_variable();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace fennic::test
