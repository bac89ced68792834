// Linux single-instance hand-over: a lock file tells whether an instance runs
// (the kernel lets go of an flock when its holder dies, however it dies), and
// a Unix socket beside it carries the hand-over. Both live in a folder that
// only this user can enter, so nobody else can plant either of them.
#include "sys/posix/instance_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sys/paths.h"
#include "sys/posix/errno_text.h"
#include "sys/posix/handover_frame.h"

namespace fennic::sys {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kRetryPause = std::chrono::milliseconds(20);

// Opens the folder without following a link and accepts it only when it is
// this user's own and closed to everybody else.
Result<UniqueFd> open_private_folder(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return make_error(path.string() + " (" + errno_text(errno) + ")");
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return make_error(path.string() + " (" + errno_text(errno) + ")");
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return make_error(path.string() + " (not a private folder of this user)");
    return fd;
}

struct InstanceFolder {
    fs::path path;
    UniqueFd fd;
};

// $XDG_RUNTIME_DIR when it is usable, else a private folder under the
// temporary directory, made when missing.
Result<InstanceFolder> instance_folder(const InstanceNames& names) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        if (auto fd = open_private_folder(runtime)) return InstanceFolder{runtime, std::move(*fd)};
    }
    const fs::path fallback = temp_dir() / (names.mutex + "-" + std::to_string(::geteuid()));
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return make_error(fallback.string() + " (" + errno_text(errno) + ")");
    FENNIC_TRY(fd, open_private_folder(fallback));
    return InstanceFolder{fallback, std::move(*fd)};
}

Result<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return make_error(text + " (path too long for a socket)");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool try_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

enum class SendOutcome { Answered, Closed, TimedOut };

// Waits for the descriptor to become ready, up to the deadline.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

SendOutcome send_and_wait(int fd, const std::string& frame, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLOUT, deadline)) return SendOutcome::TimedOut;
        } else {
            return SendOutcome::Closed;
        }
    }
    std::string answer;
    char buffer[4];
    while (answer.size() < kHandOverHeaderBytes / 2) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - answer.size(), MSG_DONTWAIT);
        if (n > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLIN, deadline)) return SendOutcome::TimedOut;
        } else {
            return SendOutcome::Closed;
        }
    }
    return SendOutcome::Answered;
}

UniqueFd connect_to(const sockaddr_un& address) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fd;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd.reset();
    return fd;
}

std::string seconds_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::optional<InstancePlace> open_instance_place(const InstanceNames& names) {
    auto folder = instance_folder(names);
    if (!folder) return std::nullopt;
    const std::string socket_name = names.mutex;
    const std::string lock_name = socket_name + ".lock";
    UniqueFd lock(::openat(folder->fd.get(), lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid()) return std::nullopt;
    auto address = socket_address(folder->path / socket_name);
    if (!address) return std::nullopt;
    return InstancePlace{std::move(folder->path), std::move(folder->fd), socket_name, *address, std::move(lock)};
}

Result<HandOverOutcome> hand_over_or_take_lock(InstancePlace& place, const std::string& handover,
                                               Clock::time_point deadline, std::chrono::milliseconds answer_limit) {
    const std::string frame = encode_handover_frame(HandOverMessage{kHandOverTag, handover});
    while (true) {
        if (try_lock(place.lock.get())) return HandOverOutcome::LockTaken;
        if (errno != EWOULDBLOCK) return HandOverOutcome::NoLock;

        // The lock is held: an instance runs. Its socket may not be there
        // yet in the moment between its lock and its listen.
        if (UniqueFd connection = connect_to(place.address); connection.valid()) {
            switch (send_and_wait(connection.get(), frame, deadline)) {
                case SendOutcome::Answered:
                    return HandOverOutcome::HandedOver;
                case SendOutcome::TimedOut:
                    return make_error("the running instance did not answer the hand-over within " +
                                      seconds_text(answer_limit));
                case SendOutcome::Closed:
                    // It ended meanwhile (and this launch takes over), or it
                    // refused the message.
                    if (try_lock(place.lock.get())) return HandOverOutcome::LockTaken;
                    return make_error("the running instance closed the hand-over without answering");
            }
        }
        if (Clock::now() >= deadline)
            return make_error("the running instance did not answer the hand-over within " + seconds_text(answer_limit));
        std::this_thread::sleep_for(kRetryPause);
    }
}

Result<bool> hand_over_to_running_instance(const InstanceClaimRequest& request) {
    auto place = open_instance_place(request.names);
    if (!place) return false;
    auto outcome = hand_over_or_take_lock(*place, request.handover, Clock::now() + request.answer_limit,
                                          request.answer_limit);
    if (!outcome) return make_error(outcome.error());
    // A lock taken here goes with the descriptor: the claim takes it again.
    return *outcome == HandOverOutcome::HandedOver;
}

}  // namespace fennic::sys
