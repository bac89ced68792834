#pragma once
// The immutable attribute of a file or folder, set for a test and cleared
// again when the object goes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace fennic::test {

// The file's immutable attribute: while it is set not even root may delete
// the file, so the folder around it resists removal the way a folder with a
// file held open does on Windows. Cleared again when the object goes.
class ImmutableFile {
public:
    explicit ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~ImmutableFile() {
        if (held_) release();
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    // Nothing on success, else the system's error text.
    std::optional<std::string> hold() {
        auto error = set(true);
        held_ = !error;
        return error;
    }
    std::optional<std::string> release() {
        auto error = set(false);
        if (!error) held_ = false;
        return error;
    }

private:
    std::optional<std::string> set(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return std::string(std::strerror(errno));
        int flags = 0;
        std::optional<std::string> error;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            error = std::strerror(errno);
        } else {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = std::strerror(errno);
        }
        ::close(fd);
        return error;
    }

    std::filesystem::path path_;
    bool held_ = false;
};

}  // namespace fennic::test
