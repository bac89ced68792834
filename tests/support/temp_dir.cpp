/*
 * Makes a uniquely named folder when a TempDir is built and deletes the whole tree when it is
 * destroyed, so a test's files live as long as that object. The file helpers open in binary mode,
 * so line endings pass through unchanged.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fennic::test {

TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when this call creates it.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        std::ostringstream name;
        name << "fennic-test-" << std::hex << random() << random();
        const auto candidate = std::filesystem::temp_directory_path() / name.str();
        // create_directory answers false when the folder already exists, so a taken name leaves
        // path_ empty and the loop draws another.
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder could be created");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "fennic-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs this writable string, which
    // then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            // The iterator enters a folder only on its next increment, after the owner bits are
            // added. Links are skipped because permissions would change their target.
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

const char* temp_dir_variable() {
#ifdef _WIN32
    return "TMP";
#else
    return "TMPDIR";
#endif
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace fennic::test
