#include "shell/gtk/page_call_server.h"

#include <glib-unix.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "common/random_hex.h"
#include "shell/gtk/abstract_socket.h"
#include "shell/gtk/pending_writes.h"
#include "shell/page_call_frames.h"
#include "sys/startup_trace.h"

namespace fennic::shell::gtk {
namespace {

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

}  // namespace

struct PageCallServer::Connection {
    explicit Connection(int socket) : fd(socket), writes(socket) {}
    int fd;
    guint in_source = 0;
    bool greeted = false;
    bool ended = false;
    PageCallFrameReader reader{kMaxPageCallBytes};
    PendingWrites writes;
};

Result<std::unique_ptr<PageCallServer>> PageCallServer::start(OnCall on_call) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return make_error(std::string("the page-call socket could not be made: ") + std::strerror(errno));
    std::string name = "fennic-page-calls-" + random_hex(16);
    const auto address = abstract_socket_address(name);
    if (bind(fd, address->get(), address->length) != 0 || listen(fd, 16) != 0) {
        const int error = errno;
        close(fd);
        return make_error(std::string("the page-call socket could not listen: ") + std::strerror(error));
    }
    return std::unique_ptr<PageCallServer>(new PageCallServer(fd, std::move(name), random_hex(32), std::move(on_call)));
}

PageCallServer::PageCallServer(int listener, std::string address, std::string secret, OnCall on_call)
    : listener_(listener), address_(std::move(address)), secret_(std::move(secret)), on_call_(std::move(on_call)) {
    accept_source_ = g_unix_fd_add(listener_, G_IO_IN, &PageCallServer::on_accept, this);
}

PageCallServer::~PageCallServer() {
    g_source_remove(accept_source_);
    while (!connections_.empty()) end(connections_.begin()->first);
    close(listener_);
}

std::size_t PageCallServer::connections() const {
    std::size_t greeted = 0;
    for (const auto& [fd, connection] : connections_) greeted += connection->greeted ? 1 : 0;
    return greeted;
}

gboolean PageCallServer::on_accept(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<PageCallServer*>(data);
    for (;;) {
        const int fd = accept4(self->listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (!same_user(fd)) {
            close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>(fd);
        self->connections_[fd] = connection;
        connection->in_source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, &PageCallServer::on_readable,
                                                   new Watch{self, fd}, [](gpointer watch) { delete static_cast<Watch*>(watch); });
    }
    return G_SOURCE_CONTINUE;
}

gboolean PageCallServer::on_readable(gint, GIOCondition, gpointer data) {
    const auto* watch = static_cast<Watch*>(data);
    const auto found = watch->server->connections_.find(watch->fd);
    if (found == watch->server->connections_.end()) return G_SOURCE_REMOVE;
    const auto connection = found->second;  // kept while it is served
    watch->server->serve(*connection);
    return connection->ended ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void PageCallServer::serve(Connection& connection) {
    char bytes[64 * 1024];
    for (;;) {
        const ssize_t n = recv(connection.fd, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return end(connection.fd);
        connection.reader.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
        for (;;) {
            auto frame = connection.reader.next();
            if (!frame) return end(connection.fd);
            if (!*frame) break;
            PageCallFrame& call = **frame;
            if (!connection.greeted) {
                // The first frame is the hello; only the secret opens the
                // connection.
                if (call.number != kPageCallHello || call.body.size() != secret_.size() ||
                    sodium_memcmp(call.body.data(), secret_.data(), secret_.size()) != 0) {
                    return end(connection.fd);
                }
                connection.greeted = true;
                sys::trace_startup("page-call-connected");
                continue;
            }
            if (call.number == kPageCallHello) return end(connection.fd);
            std::weak_ptr<Connection> weak = connections_.at(connection.fd);
            const std::uint32_t number = call.number;
            on_call_(call.page, call.body, [this, weak, number](std::string_view reply_json) {
                const auto to = weak.lock();
                if (!to || to->ended) return;
                if (!to->writes.send(encode_page_call_frame(number, 0, reply_json))) end(to->fd);
            });
            if (connection.ended) return;
        }
    }
}

void PageCallServer::end(int fd) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) return;
    const auto connection = found->second;
    connections_.erase(found);
    connection->ended = true;
    // The reading source ends itself when it is the one running.
    if (connection->in_source != 0) {
        GSource* source = g_main_context_find_source_by_id(nullptr, connection->in_source);
        if (source != nullptr && g_main_current_source() != source) g_source_destroy(source);
    }
    close(connection->fd);
}

}  // namespace fennic::shell::gtk
