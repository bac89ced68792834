#include "update/archive_entry_check.h"

#include <vector>

namespace fennic::update {
namespace {

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        // Archives made on Windows may separate with backslashes.
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

bool is_absolute(std::string_view path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

// A path inside the folder: not absolute and without "..".
Result<std::vector<std::string>> inside_path(std::string_view path, const std::string& shown) {
    if (path.find('\0') != std::string_view::npos) return make_error(shown + " (a NUL in the name)");
    if (is_absolute(path)) return make_error(shown + " (an absolute path)");
    auto parts = split(path);
    for (const auto& p : parts) {
        if (p == "..") return make_error(shown + " (a path that leaves the folder)");
    }
    return parts;
}

}  // namespace

Result<std::string> check_archive_entry(const ArchiveEntry& entry) {
    const std::string shown = "unsafe entry in the update archive: " + entry.path;
    auto parts = inside_path(entry.path, shown);
    if (!parts) return make_error(parts.error());
    if (parts->empty()) return make_error(shown + " (an empty name)");

    switch (entry.type) {
        case EntryType::File:
        case EntryType::Directory:
            break;
        case EntryType::Hardlink: {
            auto target = inside_path(entry.link_target, shown);
            if (!target) return make_error(target.error());
            if (target->empty()) return make_error(shown + " (a link without a target)");
            break;
        }
        case EntryType::Symlink: {
            if (entry.link_target.empty()) return make_error(shown + " (a link without a target)");
            if (is_absolute(entry.link_target)) return make_error(shown + " (a link to an absolute path)");
            // Walk the target from the folder that holds the link; it may go
            // up, but never above the bundle folder.
            auto depth = static_cast<long>(parts->size()) - 1;
            for (const auto& p : split(entry.link_target)) {
                depth += p == ".." ? -1 : 1;
                if (depth < 0) return make_error(shown + " (a link that points out of the folder)");
            }
            break;
        }
        case EntryType::Other:
            return make_error(shown + " (a device, pipe or socket)");
    }
    std::string normal;
    for (const auto& p : *parts) normal += (normal.empty() ? "" : "/") + p;
    return normal;
}

Result<std::string> check_zip_entry(const sys::ZipEntry& entry) {
    EntryType type = EntryType::Other;
    switch (entry.type) {
        case sys::ZipEntryType::File: type = EntryType::File; break;
        case sys::ZipEntryType::Directory: type = EntryType::Directory; break;
        case sys::ZipEntryType::Symlink: type = EntryType::Symlink; break;
        case sys::ZipEntryType::Hardlink: type = EntryType::Hardlink; break;
        case sys::ZipEntryType::Other: type = EntryType::Other; break;
    }
    return check_archive_entry(ArchiveEntry{entry.path, type, entry.link_target});
}

}  // namespace fennic::update
