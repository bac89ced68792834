#include "sys/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/posix/unique_fd.h"

namespace fennic::sys {

struct AppendFile::Native {
    UniqueFd fd;
};

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& path) {
    // The file may sit in a folder that other users can write to (the shared
    // temporary folder). O_NONBLOCK keeps a FIFO planted there from holding
    // the open until someone reads it; the checks below then refuse anything
    // that is not a plain file of our own, so another user's file never
    // receives our lines either.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
    return AppendFile(std::make_unique<Native>(Native{std::move(fd)}));
}

AppendFile::AppendFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}
AppendFile::AppendFile(AppendFile&& other) noexcept = default;
AppendFile::~AppendFile() = default;

bool AppendFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(native_->fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace fennic::sys
