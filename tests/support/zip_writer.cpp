/*
 * Writes the given items to a zip in their order through libarchive, passing each path and mode on
 * without checking or tidying them. The writer is configured first, then opened on the file, then
 * fed one header per item with the bytes of non-empty files behind it, and closed last. A refused
 * compression option or a file that cannot be opened frees the writer and throws.
 */
#include "support/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>
#include <type_traits>

namespace fennic::test {
namespace {

constexpr bool kByteNames = std::is_same_v<std::filesystem::path::value_type, char>;

// The file name in the system's form: wide on Windows.
[[maybe_unused]] int open_for_writing(archive* a, const char* name) { return archive_write_open_filename(a, name); }
// The type of zip.c_str() picks the overload, so one of the two stays unused on each platform.
[[maybe_unused]] int open_for_writing(archive* a, const wchar_t* name) {
    return archive_write_open_filename_w(a, name);
}

}  // namespace

void write_zip(const std::filesystem::path& zip, const std::vector<ZipItem>& items, ZipCompression compression) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // The option is addressed to the zip format, so the format has to be set before it.
    if (archive_write_set_options(a, compression == ZipCompression::Store ? "zip:compression=store"
                                                                          : "zip:compression=deflate") != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("this libarchive cannot write the compression asked for");
    }
    // Where names are wide (Windows) they are given as UTF-8 and stored
    // flagged so; where they are bytes (Linux) the bytes are stored as given,
    // whatever the locale.
    if (!kByteNames) archive_write_set_options(a, "zip:hdrcharset=UTF-8");
    if (open_for_writing(a, zip.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("cannot write " + zip.string());
    }
    for (const auto& item : items) {
        archive_entry* e = archive_entry_new();
        (kByteNames ? archive_entry_set_pathname : archive_entry_set_pathname_utf8)(e, item.path.c_str());
        switch (item.kind) {
            case ZipItem::Kind::File:
                archive_entry_set_filetype(e, AE_IFREG);
                // The size goes into the entry before its header is written; the data that follows
                // is counted against it.
                archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
                break;
            case ZipItem::Kind::Directory:
                archive_entry_set_filetype(e, AE_IFDIR);
                break;
            case ZipItem::Kind::Symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                (kByteNames ? archive_entry_set_symlink : archive_entry_set_symlink_utf8)(e, item.content.c_str());
                break;
        }
        archive_entry_set_perm(e, item.mode);
        archive_write_header(a, e);
        // An empty file is complete with its header, and a link's target already travels in the
        // entry.
        if (item.kind == ZipItem::Kind::File && !item.content.empty()) {
            archive_write_data(a, item.content.data(), item.content.size());
        }
        archive_entry_free(e);
    }
    // Closing writes the zip's central directory, without which readers cannot list the entries.
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace fennic::test
