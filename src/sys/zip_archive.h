#pragma once
// Unpacking a zip archive into a folder, each entry first approved by the
// caller.
// Implementations: both platforms: sys/libarchive/zip_archive.cpp.
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"

namespace fennic::sys {

enum class ZipEntryType { File, Directory, Symlink, Hardlink, Other };

struct ZipEntry {
    std::string path;
    ZipEntryType type = ZipEntryType::File;
    std::string link_target;
};

// Approves an entry: its path relative to the destination, or why it is
// refused. A hard link's target is checked by the same function.
using ZipEntryCheck = std::function<Result<std::string>(const ZipEntry&)>;

// Unpacks every entry into `destination` (an existing, empty folder). Links
// are never written through. An archive's modes are taken only as far as
// they are safe to keep: write access for group and others, the set-user-ID,
// set-group-ID and sticky bits are dropped, and the process's umask applies,
// so an archive cannot leave files that others may change or that run with
// another's rights. A folder the archive holds things in without listing it
// is made as one listed with 0755 would be. Stops at the first refused or
// failing entry; what was unpacked so far stays for the caller to remove.
Result<void> unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                        const ZipEntryCheck& check);

}  // namespace fennic::sys
