/*
 * Maps a whole file read-only and exposes it as a byte span. open() fills a Native with the file
 * handle, size and view, then hands it to the MappedFile. Spans from bytes() stay valid only while
 * that Native lives.
 */
#include "sys/mapped_file.h"

#include <windows.h>

#include <cstddef>
#include <limits>

#include "sys/win32/file_handle.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {

struct MappedFile::Native {
    // Held open without write sharing, so nobody changes the file under the
    // view.
    win32::FileHandle file;
    const void* view = nullptr;  // nullptr for an empty file: an empty file cannot be mapped
    std::size_t size = 0;
    // This body runs before the members are destroyed, so the view goes before `file` does.
    ~Native() {
        if (view != nullptr) ::UnmapViewOfFile(view);
    }
};

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const auto failed = [&](DWORD code) {
        return make_error("cannot read " + win32::to_utf8(path.native()) + " (" + win32::system_error_text(code) + ")");
    };
    auto native = std::make_unique<Native>();
    native->file = win32::FileHandle(::CreateFileW(win32::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                   nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!native->file) return failed(::GetLastError());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(native->file.get(), &size)) return failed(::GetLastError());
    // Matters where size_t has 32 bits: the cast below would turn a 5 GiB size into 1 GiB.
    if (static_cast<unsigned long long>(size.QuadPart) > std::numeric_limits<std::size_t>::max()) {
        return failed(ERROR_FILE_TOO_LARGE);
    }
    native->size = static_cast<std::size_t>(size.QuadPart);
    if (native->size > 0) {
        // The view keeps the mapping object alive once it is made.
        win32::UniqueHandle mapping(::CreateFileMappingW(native->file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (!mapping) return failed(::GetLastError());
        // Offset 0 and length 0 map the whole file.
        native->view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
        if (native->view == nullptr) return failed(::GetLastError());
    }
    return MappedFile(std::move(native));
}

MappedFile::MappedFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}
MappedFile::MappedFile(MappedFile&& other) noexcept = default;
// Defaulted here, where Native is complete, because destroying the unique_ptr needs its
// destructor.
MappedFile::~MappedFile() = default;

// Moving from an object leaves its native_ null, so bytes() must not be called on it afterwards.
std::span<const std::uint8_t> MappedFile::bytes() const {
    if (native_->view == nullptr) return {};
    return {static_cast<const std::uint8_t*>(native_->view), native_->size};
}

}  // namespace fennic::sys
