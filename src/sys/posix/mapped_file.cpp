/*
 * Maps a regular file read-only and exposes its contents as a span of bytes. The mapping belongs
 * to the Native object, so a span from bytes() is valid only until the MappedFile that holds it is
 * destroyed.
 */
#include "sys/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>

#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"

namespace fennic::sys {

struct MappedFile::Native {
    void* address = nullptr;  // nullptr for an empty file: mmap takes no length 0
    std::size_t size = 0;
    ~Native() {
        if (address != nullptr) ::munmap(address, size);
    }
};

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const auto failed = [&](int code) {
        return make_error("cannot read " + path.string() + " (" + errno_text(code) + ")");
    };
    // O_NOFOLLOW refuses a symbolic link as the last part of the path; links in the folders above
    // it are still followed.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return failed(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return failed(EINVAL);
    auto native = std::make_unique<Native>();
    native->size = static_cast<std::size_t>(info.st_size);
    if (native->size > 0) {
        void* address = ::mmap(nullptr, native->size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (address == MAP_FAILED) return failed(errno);
        // Stored only after mmap has succeeded, so that on failure the destructor finds a null
        // address and unmaps nothing.
        native->address = address;
        // Read once from start to end: read ahead, and pages behind may go.
        ::madvise(address, native->size, MADV_SEQUENTIAL);
    }
    // The mapping keeps the file; the descriptor closes here.
    return MappedFile(std::move(native));
}

MappedFile::MappedFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}
MappedFile::MappedFile(MappedFile&& other) noexcept = default;
// Defaulted here, where Native is complete, because unique_ptr needs the full type to delete it.
MappedFile::~MappedFile() = default;

std::span<const std::uint8_t> MappedFile::bytes() const {
    if (native_->address == nullptr) return {};
    return {static_cast<const std::uint8_t*>(native_->address), native_->size};
}

}  // namespace fennic::sys
