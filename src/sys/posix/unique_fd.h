#pragma once
// A file descriptor that is closed when it goes out of scope.
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace fennic::sys {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the error of close itself (0 or an errno value),
    // which is where some file systems report a failed write.
    int close_checked() {
        const int fd = std::exchange(fd_, -1);
        // On Linux the descriptor is gone even when close reports EINTR.
        if (::close(fd) == 0 || errno == EINTR) return 0;
        return errno;
    }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace fennic::sys
