#include "support/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace fennic::test {

void write_zip(const std::filesystem::path& zip, const std::vector<ZipItem>& items) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Stored, not deflated: test archives carry large binaries and are only
    // read once.
    archive_write_set_options(a, "zip:compression=store");
    if (archive_write_open_filename(a, zip.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("cannot write " + zip.string());
    }
    for (const auto& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.path.c_str());
        switch (item.kind) {
            case ZipItem::Kind::File:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
                break;
            case ZipItem::Kind::Directory:
                archive_entry_set_filetype(e, AE_IFDIR);
                break;
            case ZipItem::Kind::Symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, item.content.c_str());
                break;
        }
        archive_entry_set_perm(e, item.mode);
        archive_write_header(a, e);
        if (item.kind == ZipItem::Kind::File && !item.content.empty()) {
            archive_write_data(a, item.content.data(), item.content.size());
        }
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace fennic::test
