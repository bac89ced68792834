#include "sys/private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "sys/process.h"

namespace fennic::sys {

Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(buffer.data()) == nullptr) {
        return make_error("cannot create a folder in " + parent.string() + " (" + os_error_text(errno) + ")");
    }
    return std::filesystem::path(buffer.data());
}

Result<PrivateFile> PrivateFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return make_error("cannot create " + path.string() + " (" + os_error_text(errno) + ")");
    return PrivateFile(fd);
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

PrivateFile::~PrivateFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> PrivateFile::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error("cannot write the download (" + os_error_text(errno) + ")");
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> PrivateFile::close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return make_error("cannot write the download (" + os_error_text(errno) + ")");
    return {};
}

bool folder_writable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace fennic::sys
