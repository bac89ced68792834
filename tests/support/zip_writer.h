#pragma once
// Zip archives with exactly the entries a test wants, written with
// libarchive: also entries no honest archiver would make.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fennic::test {

struct ZipItem {
    enum class Kind { File, Directory, Symlink } kind = Kind::File;
    std::string path;
    std::string content;  // a file's bytes, or a link's target
    mode_t mode = 0644;
};

// Stored by default: test archives carry large binaries and are read once.
enum class ZipCompression { Store, Deflate };

void write_zip(const std::filesystem::path& zip, const std::vector<ZipItem>& items,
               ZipCompression compression = ZipCompression::Store);

}  // namespace fennic::test
