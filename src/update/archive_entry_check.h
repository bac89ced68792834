#pragma once
// Whether an entry of an update archive may be unpacked into the new bundle
// folder: it must land inside that folder, and so must any link it makes.
#include <string>
#include <string_view>

#include "common/result.h"
#include "sys/zip_archive.h"

namespace fennic::update {

enum class EntryType { File, Directory, Symlink, Hardlink, Other };

struct ArchiveEntry {
    std::string path;         // as stored in the archive
    EntryType type = EntryType::File;
    std::string link_target;  // for links: as stored
};

// The entry's path relative to the folder, with "." parts and repeated
// separators removed, or why it is refused: empty names, absolute paths
// (also drive letters and backslash roots), ".." parts, symbolic links whose
// target is absolute or leaves the folder from where the link sits, hard
// links to a path outside, and devices, pipes and sockets.
Result<std::string> check_archive_entry(const ArchiveEntry& entry);

// The same check for an entry as sys::unpack_zip reports it.
Result<std::string> check_zip_entry(const sys::ZipEntry& entry);

}  // namespace fennic::update
