#pragma once
// Files only this user can read: a fresh folder of its own (0700) under the
// temporary directory, and a new file in it (0600) written piece by piece.
// Implementations: Linux: sys/posix/private_files.cpp; Windows: sys/win32/private_files.cpp.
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

// The folder at `path`, made with its missing parents when it is not there,
// and then only this user's (Linux: mode 0700; Windows: the user's own
// account alone, handed down to what is inside). An existing folder is made
// private too; a link or anything but a folder at `path` is refused. The
// error is the system's text.
Result<void> make_private_folder(const std::filesystem::path& path);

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
