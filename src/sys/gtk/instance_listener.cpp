// The running instance answers hand-overs between the other work of the GLib
// main loop. Every descriptor is non-blocking and read only when it is ready,
// so a peer that is slow, silent or sends garbage never holds the loop; one
// that has not finished its message within a few seconds is dropped.
#include <glib-unix.h>
#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <optional>

#include "sys/gtk/own_source_priority.h"
#include "sys/gtk/socket_listener.h"
#include "sys/posix/handover_frame.h"
#include "sys/posix/instance_listener.h"

namespace fennic::sys {
namespace {

using gtk::kOwnSourcePriority;

constexpr guint kPeerTimeoutMs = 5000;

class ListeningGuard;

struct Connection {
    ListeningGuard* guard = nullptr;
    UniqueFd fd;
    HandOverFrameReader reader;
    guint watch = 0;
    guint timeout = 0;
};

class ListeningGuard final : public InstanceGuard {
public:
    ListeningGuard(InstanceEndpoint endpoint, std::function<void(const HandOverMessage&)> on_handover)
        : endpoint_(std::move(endpoint)), on_handover_(std::move(on_handover)) {
        accepting_.emplace(endpoint_.listener.get(), kOwnSourcePriority,
                           [this](UniqueFd fd) { add_connection(std::move(fd)); });
    }

    ~ListeningGuard() override {
        accepting_.reset();
        for (auto& [id, connection] : connections_) forget_sources(*connection);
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
        raw->watch = g_unix_fd_add_full(kOwnSourcePriority, raw->fd.get(),
                                        static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                        &ListeningGuard::on_readable, raw, nullptr);
        raw->timeout = g_timeout_add_full(kOwnSourcePriority, kPeerTimeoutMs, &ListeningGuard::on_timeout, raw, nullptr);
        connections_.emplace(raw, std::move(connection));
    }

    static void forget_sources(Connection& connection) {
        if (connection.watch != 0) g_source_remove(connection.watch);
        if (connection.timeout != 0) g_source_remove(connection.timeout);
        connection.watch = connection.timeout = 0;
    }

    // Takes the connection out of the guard's hands, its sources removed.
    std::unique_ptr<Connection> release(Connection* connection) {
        auto node = connections_.extract(connection);
        forget_sources(*node.mapped());
        return std::move(node.mapped());
    }

    static gboolean on_timeout(gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->timeout = 0;  // this source ends by returning
        connection->guard->release(connection);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        char buffer[64 * 1024];
        while (true) {
            const ssize_t n = ::recv(connection->fd.get(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
            if (n <= 0) break;  // closed halfway, or an error
            const auto state = connection->reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (state == HandOverFrameReader::State::Refused) break;
            if (state == HandOverFrameReader::State::Complete) {
                connection->watch = 0;
                // A copy: the handler may end the program and with it this guard.
                const auto handler = connection->guard->on_handover_;
                auto finished = connection->guard->release(connection);
                handler(finished->reader.message());
                // The sender waits for this answer until its message has
                // been handled.
                const std::string answer = encode_handover_answer();
                (void)::send(finished->fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                return G_SOURCE_REMOVE;
            }
        }
        connection->watch = 0;
        connection->guard->release(connection);
        return G_SOURCE_REMOVE;
    }

    InstanceEndpoint endpoint_;
    std::function<void(const HandOverMessage&)> on_handover_;
    std::optional<gtk::SocketListener> accepting_;
    std::map<Connection*, std::unique_ptr<Connection>> connections_;
};

}  // namespace

std::unique_ptr<InstanceGuard> serve_handovers(InstanceEndpoint endpoint,
                                               std::function<void(const HandOverMessage&)> on_handover) {
    return std::make_unique<ListeningGuard>(std::move(endpoint), std::move(on_handover));
}

}  // namespace fennic::sys
