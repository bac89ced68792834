#include "sys/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"
#include "sys/process.h"

namespace fennic::sys {
namespace fs = std::filesystem;

namespace {

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int fsync_retrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Creates a new, empty temporary file in the folder `dir_fd` and gives back
// its name there. The name is short (so a target whose name is near the
// system's limit still gets one), starts with a dot and carries the process
// id and a counter, so two writers never share one; O_EXCL keeps a left-over
// file of a crashed writer from being reused.
int create_temp_in(int dir_fd, std::string& temp_name) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = ".fennic-" + std::to_string(current_process_id()) + "-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp_name = stem + std::to_string(counter.fetch_add(1)) + ".tmp";
        // The same mode as a file created in place would get (umask applies).
        const int fd = ::openat(dir_fd, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) return -errno;
    }
    return -EEXIST;
}

// The file that the bytes are meant for: a link is followed, so replacing a
// link replaces the file it points to, as writing through it would.
fs::path resolve_target(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

// A replaced file keeps its permission bits (and, where allowed, its owner),
// as it would have had it been overwritten in place. Set-id bits are not
// carried over: a write in place would have cleared them too.
int keep_old_mode(int fd, int dir_fd, const std::string& name) {
    struct stat old {};
    if (::fstatat(dir_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) return 0;
    if (::fchmod(fd, old.st_mode & 0777) != 0) return errno;
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    return 0;
}

}  // namespace

Result<std::string> read_whole_file(const fs::path& path) {
    int raw;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return make_error(errno_text(errno));
    UniqueFd fd(raw);

    // Read straight into the string, sized from the file's length plus one
    // byte, so that the usual read is one call and the end is seen on the
    // second; a file that grows meanwhile is read to its new end all the same.
    struct stat st {};
    std::size_t expected = 64 * 1024;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        expected = static_cast<std::size_t>(st.st_size) + 1;
    }
    std::string content(expected, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(errno_text(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    content.resize(used);
    return content;
}

namespace {

// Writes the new content beside `name` in the folder `dir_fd` and renames it
// over `name` there; renameat replaces the entry itself, whatever it is.
Result<void> replace_in(int dir_fd, const std::string& name, std::string_view bytes) {
    std::string temp_name;
    const int raw = create_temp_in(dir_fd, temp_name);
    if (raw < 0) return make_error(errno_text(-raw));

    UniqueFd fd(raw);
    int err = keep_old_mode(fd.get(), dir_fd, name);
    if (err == 0) err = write_all(fd.get(), bytes);
    if (err == 0) err = fsync_retrying(fd.get());
    // Closed before the rename either way; a close error counts as a failed write.
    const int close_err = fd.close_checked();
    if (err == 0) err = close_err;
    if (err == 0 && ::renameat(dir_fd, temp_name.c_str(), dir_fd, name.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dir_fd, temp_name.c_str(), 0);
        return make_error(errno_text(err));
    }
    // Makes the rename itself durable. The new content is already in place
    // and visible, so a folder that cannot be flushed (some file systems
    // refuse fsync on folders) does not turn the write into a failure.
    fsync_retrying(dir_fd);
    return {};
}

int open_directory(int at, const char* name, int extra_flags) {
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

struct OpenFolder::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    UniqueFd fd;
};

OpenFolder::OpenFolder(std::unique_ptr<Native> native) : native_(std::move(native)) {}
OpenFolder::OpenFolder(OpenFolder&&) noexcept = default;
OpenFolder::~OpenFolder() = default;

Result<OpenFolder> open_folder_beneath(const fs::path& base, const std::vector<std::string>& parts) {
    const int base_fd = open_directory(AT_FDCWD, base.c_str(), 0);
    if (base_fd < 0) return make_error(errno_text(errno));
    auto current = std::make_unique<OpenFolder::Native>(base_fd);
    for (const auto& part : parts) {
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
            return make_error(errno_text(EINVAL));
        }
        if (::mkdirat(current->fd.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
            return make_error(errno_text(errno));
        }
        // O_NOFOLLOW: a link in place of the folder fails instead of leading
        // out of `base`. Linux says ENOTDIR for it; the error names the link.
        const int next = open_directory(current->fd.get(), part.c_str(), O_NOFOLLOW);
        if (next < 0) {
            int err = errno;
            struct stat entry {};
            if (::fstatat(current->fd.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
                err = ELOOP;
            }
            return make_error(errno_text(err));
        }
        current = std::make_unique<OpenFolder::Native>(next);
    }
    return OpenFolder(std::move(current));
}

Result<void> replace_file_durably_in(const OpenFolder& folder, const std::string& name, std::string_view bytes) {
    const int dir_fd = folder.native().fd.get();
    // The rename would replace a link rather than follow it; it is refused
    // instead, so a link the user made is neither followed nor lost.
    struct stat existing {};
    if (::fstatat(dir_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(existing.st_mode)) {
        return make_error(errno_text(ELOOP));
    }
    return replace_in(dir_fd, name, bytes);
}

Result<void> replace_file_durably(const fs::path& requested, std::string_view bytes) {
    const fs::path path = resolve_target(requested);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int dir_fd = open_directory(AT_FDCWD, folder.c_str(), 0);
    if (dir_fd < 0) return make_error(errno_text(errno));
    UniqueFd dir(dir_fd);
    return replace_in(dir.get(), path.filename().string(), bytes);
}

}  // namespace fennic::sys
