// The running instance answers hand-overs between the other work of the
// main loop. Every descriptor is non-blocking and read only when it is ready,
// so a peer that is slow, silent or sends garbage never holds the loop; one
// that has not finished its message within a few seconds is dropped.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>

#include "sys/event_loop.h"
#include "sys/posix/handover_frame.h"
#include "sys/posix/instance_listener.h"
#include "sys/posix/socket_listener.h"

namespace fennic::sys {
namespace {

constexpr std::chrono::milliseconds kPeerTimeout{5000};

class ListeningGuard;

struct Connection {
    ListeningGuard* guard = nullptr;
    UniqueFd fd;
    HandOverFrameReader reader;
    LoopSource readable;
    LoopSource timeout;
};

class ListeningGuard final : public InstanceGuard {
public:
    ListeningGuard(InstanceEndpoint endpoint, std::function<void(const HandOverMessage&)> on_handover)
        : endpoint_(std::move(endpoint)), on_handover_(std::move(on_handover)) {
        accepting_.emplace(endpoint_.listener.get(), LoopPriority::Own,
                           [this](UniqueFd fd) { add_connection(std::move(fd)); });
    }

    ~ListeningGuard() override {
        accepting_.reset();
        connections_.clear();
        endpoint_.listener.reset();
        // The name goes while the lock is still held, so it cannot be the
        // socket of an instance that started after this one.
        ::unlinkat(endpoint_.folder.get(), endpoint_.socket_name.c_str(), 0);
        endpoint_.lock.reset();
    }

private:
    void add_connection(UniqueFd fd) {
        auto connection = std::make_unique<Connection>();
        connection->guard = this;
        connection->fd = std::move(fd);
        Connection* raw = connection.get();
        raw->readable = loop_.watch(raw->fd.get(), Readiness::Readable, LoopPriority::Own, [raw] { on_readable(raw); });
        raw->timeout = loop_.after(kPeerTimeout, LoopPriority::Own, [this, raw] { release(raw); });
        connections_.emplace(raw, std::move(connection));
    }

    // Takes the connection out of the guard's hands, its sources removed.
    std::unique_ptr<Connection> release(Connection* connection) {
        auto node = connections_.extract(connection);
        node.mapped()->readable.reset();
        node.mapped()->timeout.reset();
        return std::move(node.mapped());
    }

    static void on_readable(Connection* connection) {
        char buffer[64 * 1024];
        while (true) {
            const ssize_t n = ::recv(connection->fd.get(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) break;  // closed halfway, or an error
            const auto state = connection->reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (state == HandOverFrameReader::State::Refused) break;
            if (state == HandOverFrameReader::State::Complete) {
                // A copy: the handler may end the program and with it this guard.
                const auto handler = connection->guard->on_handover_;
                auto finished = connection->guard->release(connection);
                handler(finished->reader.message());
                // The sender waits for this answer until its message has
                // been handled.
                const std::string answer = encode_handover_answer();
                (void)::send(finished->fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                return;
            }
        }
        connection->guard->release(connection);
    }

    InstanceEndpoint endpoint_;
    std::function<void(const HandOverMessage&)> on_handover_;
    EventLoop loop_;
    std::optional<SocketListener> accepting_;
    std::map<Connection*, std::unique_ptr<Connection>> connections_;
};

}  // namespace

std::unique_ptr<InstanceGuard> serve_handovers(InstanceEndpoint endpoint,
                                               std::function<void(const HandOverMessage&)> on_handover) {
    return std::make_unique<ListeningGuard>(std::move(endpoint), std::move(on_handover));
}

}  // namespace fennic::sys
