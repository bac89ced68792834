#include "sys/move_into_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"

namespace fennic::sys {
namespace fs = std::filesystem;

namespace {

int fsync_path(const fs::path& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    UniqueFd held(fd);
    while (::fsync(held.get()) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// link() never replaces an entry, so it is the one step that claims the
// name; the old name goes afterwards. File systems without hard links
// (FAT, some network shares) refuse it: there the name is looked at first,
// which leaves a moment in which another writer could take it.
int move_without_replacing(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    const int err = errno;
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EXDEV && err != EMLINK) return err;
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Result<MoveOutcome> move_into_place(const fs::path& from, const fs::path& to, bool replace) {
    // The content is on disk before any name points at it: a crash right
    // after the rename must not leave an empty file under the target's name.
    if (const int err = fsync_path(from, O_RDONLY); err != 0) return make_error(errno_text(err));
    if (replace) {
        if (::rename(from.c_str(), to.c_str()) != 0) return make_error(errno_text(errno));
    } else if (const int err = move_without_replacing(from, to); err != 0) {
        if (err == EEXIST) return MoveOutcome::TargetTaken;
        return make_error(errno_text(err));
    }
    // The rename itself made durable; the file is in place whatever this
    // gives (some file systems refuse to flush folders).
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    (void)fsync_path(folder, O_RDONLY | O_DIRECTORY);
    return MoveOutcome::Moved;
}

}  // namespace fennic::sys
