#pragma once
// Whether an entry of an update archive may be unpacked into the new bundle
// folder: it must land inside that folder, and so must any link it makes.
#include <set>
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

// The check of one archive's entries, given in the order they are unpacked:
// each as check_archive_entry has it, and each against the symbolic links
// made before it. A link's target is walked as text, which is only right
// while the walk passes through no link, so an archive cannot chain links
// out of the folder ("self -> .", then "esc -> self/self/../.."). Refused:
// a path through an earlier link or on its name; a hard link through or to
// a link (it would copy the link to where its target means something else);
// a link whose target passes through an earlier link; a link on a place an
// earlier link's target passes through. A target may end at another link,
// as library links chain ("libx.so -> libx.so.1"): that one is checked too.
class ArchiveCheck {
public:
    Result<std::string> check(const ArchiveEntry& entry);

private:
    std::set<std::string> links_;   // the links made so far
    std::set<std::string> walked_;  // the places their targets pass through
};

// A fresh ArchiveCheck for one sys::unpack_zip.
sys::ZipEntryCheck archive_entry_check();

}  // namespace fennic::update
