#include "sys/append_file.h"

#include <windows.h>

#include <memory>
#include <utility>

namespace fennic::sys {

// The handle itself: every write appends, so no C runtime descriptor with
// its own idea of the position is needed.
struct AppendFile::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Native() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& path) {
    // Append data only: every write goes to the current end of the file, and
    // nothing already in it can be overwritten. Other programs may read,
    // write and delete it meanwhile.
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_GENERIC_WRITE & ~FILE_WRITE_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return std::nullopt;
    }
    auto native = std::make_unique<Native>();
    native->handle = handle;
    return AppendFile(std::move(native));
}

AppendFile::AppendFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}
AppendFile::AppendFile(AppendFile&& other) noexcept = default;
AppendFile::~AppendFile() = default;

bool AppendFile::append(std::string_view bytes) {
    if (!native_) return false;
    const HANDLE handle = native_->handle;
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace fennic::sys
