#include "sys/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"

namespace fennic::sys {

struct PrivateFile::Native {
    UniqueFd fd;
};

Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(buffer.data()) == nullptr) {
        return make_error("cannot create a folder in " + parent.string() + " (" + errno_text(errno) + ")");
    }
    return std::filesystem::path(buffer.data());
}

Result<void> make_private_folder(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return make_error(ec.message());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return make_error(errno_text(errno));
    // The folder is opened without following a link, so the mode set below
    // is that of the folder itself, whoever made it and however the umask
    // was set.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return make_error(errno_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return make_error(errno_text(errno));
    if (st.st_uid != ::geteuid()) return make_error(errno_text(EPERM));
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return make_error(errno_text(errno));
    return {};
}

Result<PrivateFile> PrivateFile::create(const std::filesystem::path& path) {
    // O_EXCL makes this fail if the name exists already, even as a dangling link, so an existing
    // file is never opened or truncated.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return make_error("cannot create " + path.string() + " (" + errno_text(errno) + ")");
    return PrivateFile(std::make_unique<Native>(Native{std::move(fd)}));
}

PrivateFile::PrivateFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}
PrivateFile::PrivateFile(PrivateFile&& other) noexcept = default;
PrivateFile::~PrivateFile() = default;

Result<void> PrivateFile::write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(native_->fd.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error("cannot write the download (" + errno_text(errno) + ")");
        }
        // One call may take only part of the data; the loop goes on with the rest. After an error,
        // the part already written stays in the file.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> PrivateFile::close() {
    // Released first: close gives the descriptor up even when it reports an
    // error, so it must not be closed a second time.
    const int fd = native_->fd.release();
    if (::close(fd) != 0) return make_error("cannot write the download (" + errno_text(errno) + ")");
    return {};
}

// Creating an entry in a folder takes both write and search permission. access() judges by the
// real user id, not the effective one.
bool folder_writable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace fennic::sys
