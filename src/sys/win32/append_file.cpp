#include "sys/append_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>

namespace fennic::sys {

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
    // The handle is kept as a C runtime descriptor, which owns it from here.
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return std::nullopt;
    }
    return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

AppendFile::~AppendFile() {
    if (fd_ >= 0) ::_close(fd_);
}

bool AppendFile::append(std::string_view bytes) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    if (handle == INVALID_HANDLE_VALUE) return false;
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace fennic::sys
