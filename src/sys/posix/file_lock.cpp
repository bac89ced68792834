/*
 * Takes an exclusive flock on a file, created when missing, and blocks while another holder has
 * it. The returned FileLock owns the descriptor, so the lock lasts as long as that object.
 */
#include "sys/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"

namespace fennic::sys {
namespace {

class FlockLock final : public FileLock {
public:
    explicit FlockLock(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;  // closing it lets go of the lock
};

}  // namespace

Result<std::unique_ptr<FileLock>> lock_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return make_error(path.string() + " (" + errno_text(errno) + ")");
    // A signal can cut the wait short with EINTR; it then starts again.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return make_error(path.string() + " (" + errno_text(errno) + ")");
    }
    return std::unique_ptr<FileLock>(std::make_unique<FlockLock>(std::move(fd)));
}

}  // namespace fennic::sys
