// Zip unpacking with libarchive, on Linux and on Windows. Where file names
// are bytes (Linux), entry names are taken and given as stored, whatever the
// locale; where they are wide (Windows), they go through UTF-8, which
// libarchive turns into the system's wide names, so no narrow code page
// ever touches them.
#include "sys/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>
#include <type_traits>
#include <vector>

namespace fennic::sys {
namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

using Mode = decltype(archive_entry_perm(nullptr));
// Write access for group and others (0022), set-user-ID, set-group-ID and
// sticky (07000): never unpacked, whatever the archive says.
constexpr Mode kNeverKept = 07022;
// A folder the archive holds things in without listing it.
constexpr Mode kUnlistedFolderMode = 0755;

// Paths hold char on Linux and wchar_t on Windows, so the choice of name functions is settled at
// compile time.
constexpr bool kByteNames = std::is_same_v<std::filesystem::path::value_type, char>;

using NameGetter = const char* (*)(archive_entry*);

// An entry's name in the form this system's paths take.
const char* entry_name(archive_entry* entry, NameGetter bytes, NameGetter utf8) {
    return kByteNames ? bytes(entry) : utf8(entry);
}

// The hard link test comes first because such an entry can also report a regular file type; it
// would then be taken for a File and lose its link target.
ZipEntryType type_of(archive_entry* entry) {
    if (entry_name(entry, archive_entry_hardlink, archive_entry_hardlink_utf8) != nullptr) {
        return ZipEntryType::Hardlink;
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG: return ZipEntryType::File;
        case AE_IFDIR: return ZipEntryType::Directory;
        case AE_IFLNK: return ZipEntryType::Symlink;
        default: return ZipEntryType::Other;
    }
}

// libarchive gives null for a name that is absent or cannot be converted, and a std::string must
// not be built from null.
std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// The char8_t string tells std::filesystem that the text is UTF-8; with byte paths the bytes pass
// through unchanged.
std::filesystem::path from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Where an unpacked entry goes, given to the writer in the same form.
void set_destination(archive_entry* entry, const std::filesystem::path& path, bool hardlink) {
    if constexpr (kByteNames) {
        (hardlink ? archive_entry_set_hardlink : archive_entry_set_pathname)(entry, path.string().c_str());
    } else {
        const std::u8string text = path.u8string();
        const std::string utf8(text.begin(), text.end());
        (hardlink ? archive_entry_set_hardlink_utf8 : archive_entry_set_pathname_utf8)(entry, utf8.c_str());
    }
}

// The archive's own file name in the system's form: wide on Windows.
constexpr size_t kReadBlock = 1 << 16;
// The type of path::c_str() picks the overload, so each platform uses just one of the two.
[[maybe_unused]] int open_archive(archive* reader, const char* name) {
    return archive_read_open_filename(reader, name, kReadBlock);
}
[[maybe_unused]] int open_archive(archive* reader, const wchar_t* name) {
    return archive_read_open_filename_w(reader, name, kReadBlock);
}

// An entry's path relative to the destination without "." parts or empty
// ones (a folder's trailing separator).
std::filesystem::path normal_form(const std::filesystem::path& relative) {
    std::filesystem::path normal;
    for (const auto& part : relative) {
        if (!part.empty() && part != ".") normal /= part;
    }
    return normal;
}

// The folders that lead to an entry whose path is in normal form, outermost
// first.
std::vector<std::filesystem::path> folders_above(const std::filesystem::path& normal) {
    std::vector<std::filesystem::path> folders;
    std::filesystem::path at;
    for (const auto& part : normal.parent_path()) {
        at /= part;
        folders.push_back(at);
    }
    return folders;
}

// The error text belongs to the archive, so it is copied into the message before the caller's
// unique_ptr frees the handle.
Error archive_failure(archive* a, const std::string& what) {
    const char* text = archive_error_string(a);
    return make_error("cannot unpack the update archive: " + what + (text != nullptr ? std::string(" (") + text + ")" : ""));
}

}  // namespace

Result<void> unpack_zip(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                        const ZipEntryCheck& check) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) return make_error("cannot unpack the update archive: out of memory");
    archive_read_support_format_zip(reader.get());
    // Without ARCHIVE_EXTRACT_PERM libarchive applies the umask and drops the
    // set-ID and sticky bits itself; with it, it would keep every mode as
    // stored and ignore the umask.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (open_archive(reader.get(), archive_path.c_str()) != ARCHIVE_OK) {
        return archive_failure(reader.get(), "it cannot be opened");
    }

    // Left to itself, libarchive makes the folders an archive does not list
    // with every permission the umask lets through; they are made here
    // instead, as listed ones, before the entry inside them.
    std::set<std::filesystem::path> folders;
    const auto make_folders_above = [&](const std::filesystem::path& normal) -> Result<void> {
        for (const auto& folder : folders_above(normal)) {
            if (!folders.insert(folder).second) continue;
            std::unique_ptr<archive_entry, EntryDeleter> made(archive_entry_new());
            if (!made) return make_error("cannot unpack the update archive: out of memory");
            set_destination(made.get(), (destination / folder).make_preferred(), false);
            archive_entry_set_filetype(made.get(), AE_IFDIR);
            archive_entry_set_perm(made.get(), kUnlistedFolderMode);
            if (archive_write_header(writer.get(), made.get()) != ARCHIVE_OK ||
                archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
                const auto text = folder.generic_u8string();
                return archive_failure(writer.get(), std::string(text.begin(), text.end()));
            }
        }
        return {};
    };

    archive_entry* entry = nullptr;
    while (true) {
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return archive_failure(reader.get(), "a damaged entry");

        ZipEntry info;
        info.path = text_or_empty(entry_name(entry, archive_entry_pathname, archive_entry_pathname_utf8));
        info.type = type_of(entry);
        if (info.type == ZipEntryType::Hardlink) {
            info.link_target = text_or_empty(entry_name(entry, archive_entry_hardlink, archive_entry_hardlink_utf8));
        }
        if (info.type == ZipEntryType::Symlink) {
            info.link_target = text_or_empty(entry_name(entry, archive_entry_symlink, archive_entry_symlink_utf8));
        }
        FENNIC_TRY(approved, check(info));
        const auto relative = from_utf8(*approved);
        FENNIC_CHECK(make_folders_above(normal_form(relative)));
        if (info.type == ZipEntryType::Directory) folders.insert(normal_form(relative));

        archive_entry_set_perm(entry, static_cast<Mode>(archive_entry_perm(entry) & ~kNeverKept));
        set_destination(entry, (destination / relative).make_preferred(), false);
        if (info.type == ZipEntryType::Hardlink) {
            ZipEntry target{info.link_target, ZipEntryType::File, ""};
            FENNIC_TRY(target_path, check(target));
            set_destination(entry, (destination / from_utf8(*target_path)).make_preferred(), true);
        }
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return archive_failure(writer.get(), info.path);
        }
        if (info.type == ZipEntryType::File) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r = ARCHIVE_OK;
            while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    return archive_failure(writer.get(), info.path);
                }
            }
            if (r != ARCHIVE_EOF) return archive_failure(reader.get(), info.path);
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return archive_failure(writer.get(), info.path);
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return archive_failure(writer.get(), "finishing");
    return {};
}

}  // namespace fennic::sys
