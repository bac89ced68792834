#include "sys/folder_swap.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"

namespace fennic::sys {
namespace {

using Clock = std::chrono::steady_clock;

// A process file descriptor becomes readable when its process ends.
class PidFdWatch final : public ProcessEndWatch {
public:
    explicit PidFdWatch(UniqueFd fd) : fd_(std::move(fd)) {}
    bool wait_until(Clock::time_point deadline) override {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd_.get(), POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000)));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return false;
            if (left <= 0) return false;
        }
    }

private:
    UniqueFd fd_;
};

// A process that had already ended when the watch was asked for.
class EndedWatch final : public ProcessEndWatch {
public:
    bool wait_until(Clock::time_point) override { return true; }
};

}  // namespace

Result<void> exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
        return make_error("cannot exchange " + a.string() + " and " + b.string() + " (" + errno_text(errno) + ")");
    }
    return {};
}

Result<std::unique_ptr<ProcessEndWatch>> watch_process_end(ProcessId pid) {
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd >= 0) return std::unique_ptr<ProcessEndWatch>(std::make_unique<PidFdWatch>(UniqueFd(static_cast<int>(fd))));
    if (errno == ESRCH) return std::unique_ptr<ProcessEndWatch>(std::make_unique<EndedWatch>());
    return make_error("cannot watch process " + std::to_string(pid) + " (" + errno_text(errno) + ")");
}

LockProbe probe_file_lock(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return LockProbe::Missing;
    // Shared, so that two processes looking at once never take each other
    // for the holder.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return LockProbe::Free;
    return LockProbe::Held;
}

}  // namespace fennic::sys
