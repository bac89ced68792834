#include "update/archive_entry_check.h"

#include <memory>
#include <optional>
#include <set>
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

// Where a symbolic link's target leads, walked as text from the folder that
// holds the link: every place the walk passes through on the way (the
// link's own folders first), and the place it ends at. Nothing when it
// climbs above the bundle folder. The text walk is right only while none of
// the places passed through is itself a symbolic link.
struct LinkWalk {
    std::vector<std::vector<std::string>> through;
    std::vector<std::string> end;
};

std::optional<LinkWalk> walk_link(const std::vector<std::string>& link, std::string_view target) {
    LinkWalk walk;
    std::vector<std::string> at;
    for (std::size_t i = 0; i + 1 < link.size(); ++i) {
        at.push_back(link[i]);
        walk.through.push_back(at);
    }
    const auto steps = split(target);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == "..") {
            if (at.empty()) return std::nullopt;
            at.pop_back();
        } else {
            at.push_back(steps[i]);
        }
        // The last place is where the walk ends, not one it passes through.
        if (i + 1 < steps.size()) walk.through.push_back(at);
    }
    walk.end = at;
    return walk;
}

// A place as the file system compares names: Windows' ignore the case of
// letters and the dots and blanks at a name's end, so "Self." is "self"
// there. Folding everywhere only makes the check stricter elsewhere.
std::string key_of(const std::vector<std::string>& parts, std::size_t count) {
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = parts[i];
        while (name.size() > 1 && (name.back() == '.' || name.back() == ' ')) name.pop_back();
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        key += name;
        key += '/';
    }
    return key;
}
std::string key_of(const std::vector<std::string>& parts) { return key_of(parts, parts.size()); }

}  // namespace

Result<std::string> check_archive_entry(const ArchiveEntry& entry) {
    const std::string shown = "unsafe entry in the update archive: " + entry.path;
    FENNIC_TRY(parts, inside_path(entry.path, shown));
    if (parts->empty()) return make_error(shown + " (an empty name)");

    switch (entry.type) {
        case EntryType::File:
        case EntryType::Directory:
            break;
        case EntryType::Hardlink: {
            FENNIC_TRY(target, inside_path(entry.link_target, shown));
            if (target->empty()) return make_error(shown + " (a link without a target)");
            break;
        }
        case EntryType::Symlink: {
            if (entry.link_target.empty()) return make_error(shown + " (a link without a target)");
            if (is_absolute(entry.link_target)) return make_error(shown + " (a link to an absolute path)");
            if (!walk_link(*parts, entry.link_target)) {
                return make_error(shown + " (a link that points out of the folder)");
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

Result<std::string> ArchiveCheck::check(const ArchiveEntry& entry) {
    auto normal = check_archive_entry(entry);
    if (!normal) return normal;
    const std::string shown = "unsafe entry in the update archive: " + entry.path;
    const auto parts = split(entry.path);
    const auto is_link = [this](const std::string& key) { return links_.count(key) > 0; };

    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (is_link(key_of(parts, i))) return make_error(shown + " (a path through a link)");
    }
    if (is_link(key_of(parts))) return make_error(shown + " (a name an earlier link holds)");

    if (entry.type == EntryType::Hardlink) {
        // A hard link to a symbolic link would copy it to where its target
        // means something else.
        const auto target = split(entry.link_target);
        for (std::size_t i = 1; i <= target.size(); ++i) {
            if (is_link(key_of(target, i))) return make_error(shown + " (a hard link through or to a link)");
        }
    }
    if (entry.type == EntryType::Symlink) {
        const auto walk = walk_link(parts, entry.link_target);
        for (const auto& place : walk->through) {
            if (is_link(key_of(place))) return make_error(shown + " (a link whose target passes through a link)");
        }
        const auto key = key_of(parts);
        if (walked_.count(key) > 0) return make_error(shown + " (a link on the way of an earlier link's target)");
        // Ending at another link is fine: that one is checked on its own.
        links_.insert(key);
        for (const auto& place : walk->through) walked_.insert(key_of(place));
    }
    return normal;
}

sys::ZipEntryCheck archive_entry_check() {
    auto check = std::make_shared<ArchiveCheck>();
    return [check](const sys::ZipEntry& entry) -> Result<std::string> {
        EntryType type = EntryType::Other;
        switch (entry.type) {
            case sys::ZipEntryType::File: type = EntryType::File; break;
            case sys::ZipEntryType::Directory: type = EntryType::Directory; break;
            case sys::ZipEntryType::Symlink: type = EntryType::Symlink; break;
            case sys::ZipEntryType::Hardlink: type = EntryType::Hardlink; break;
            case sys::ZipEntryType::Other: type = EntryType::Other; break;
        }
        return check->check(ArchiveEntry{entry.path, type, entry.link_target});
    };
}

}  // namespace fennic::update
