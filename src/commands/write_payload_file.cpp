#include "commands/write_payload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "sys/process.h"

namespace fennic::commands {
namespace fs = std::filesystem;

namespace {

Error write_error(int code) { return make_error("Failed to write file: " + sys::os_error_text(code)); }

// Creates a new file with a random name in `dir`. Short names keep the
// temporary file's name within the system's limit whatever the target's is.
int create_temp_file(const fs::path& dir, fs::path& temp_path) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 rng(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".fennic-";
        for (int i = 0; i < 12; ++i) name += kChars[pick(rng)];
        name += ".part";
        temp_path = dir.empty() ? fs::path(name) : dir / name;
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // Large writes are split by the kernel anyway; a bounded chunk keeps
        // every call within what one write may transfer.
        const std::size_t chunk = left < (std::size_t{1} << 30) ? left : (std::size_t{1} << 30);
        const ssize_t n = ::write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The file that the bytes are meant for: a link is followed, so that saving
// over a link replaces the file it points to, as writing through it would.
fs::path resolve_target(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

}  // namespace

Result<void> write_payload_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (const fs::path parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            return make_error("Failed to create parent directory: " +
                              sys::os_error_text(ec.value()));
        }
    }

    const fs::path target = resolve_target(path);
    fs::path temp;
    const int fd = create_temp_file(target.parent_path(), temp);
    if (fd < 0) return write_error(errno);

    auto discard = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return write_error(code);
    };

    // A replaced file keeps its permission bits (and, where allowed, its
    // owner), as it would have had it been overwritten in place. Set-id bits
    // are not carried over: a write in place would have cleared them too.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchmod(fd, old.st_mode & 0777) != 0) return discard(errno);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
        }
    }

    if (!write_all(fd, bytes)) return discard(errno);
    if (::fsync(fd) != 0) return discard(errno);
    // Some file systems report a failed write only here. On Linux the
    // descriptor is gone even when close is interrupted, so EINTR is no error.
    if (::close(fd) != 0 && errno != EINTR) {
        const int code = errno;
        ::unlink(temp.c_str());
        return write_error(code);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return write_error(code);
    }

    // Make the rename itself durable; the file is in place either way.
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

}  // namespace fennic::commands
