#pragma once
// Files only this user can read: a fresh folder of its own (0700) under the
// temporary directory, and a new file in it (0600) written piece by piece.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennic::sys {

// A new, empty folder with a random name starting with `prefix`, inside
// `parent` (which must exist).
Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent, const std::string& prefix);

// A file created new (never an existing one, never through a link), closed
// when the object goes.
class PrivateFile {
public:
    static Result<PrivateFile> create(const std::filesystem::path& path);
    PrivateFile(PrivateFile&& other) noexcept;
    PrivateFile& operator=(PrivateFile&&) = delete;
    ~PrivateFile();

    Result<void> write(std::string_view data);
    // Closes; an error when the last writes failed. A download that a crash
    // cuts short is no use anyway, so nothing is forced to the disk.
    Result<void> close();

    struct Native;  // the platform's open file

private:
    explicit PrivateFile(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

// Whether this user may create and rename entries in the folder.
bool folder_writable(const std::filesystem::path& folder);

}  // namespace fennic::sys
