/*
 * Takes calls from local socket connections on the main loop and sends the answers back over them.
 * An accepted descriptor goes through `admit` into `connections_`, and `on_readable` then has
 * `serve` drain it: bytes go to `greet` until the hello is complete, and from then on to the frame
 * reader, whose frames become `on_call_` invocations. Once admitted, a connection that fails in
 * any way goes through `end`, the one place that forgets it and closes its descriptor. Loop
 * callbacks hold the descriptor number and answers hold a weak pointer, so neither keeps a
 * connection alive.
 */
#include "shell/gtk/page_call_server.h"

#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "common/random_hex.h"
#include "shell/page_call_frames.h"
#include "sys/linux/abstract_socket.h"
#include "sys/posix/local_socket.h"
#include "sys/startup_trace.h"

namespace fennic::shell::gtk {

// Destroying this does not close `fd`; `end` does, so a connection must leave the map through it.
struct PageCallServer::Connection {
    explicit Connection(int socket) : fd(socket), writes(socket) {}
    int fd;
    sys::LoopSource readable;
    sys::LoopSource greeting_timer;
    bool greeted = false;
    bool ended = false;
    std::string hello;  // what has come of the hello so far
    PageCallFrameReader reader{kMaxPageCallBytes};
    sys::PendingWrites writes;
};

Result<std::unique_ptr<PageCallServer>> PageCallServer::start(OnCall on_call, PageCallGreetingLimits limits) {
    sys::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return make_error(std::string("the page-call socket could not be made: ") + std::strerror(errno));
    std::string name = "fennic-page-calls-" + random_hex(16);
    const auto address = sys::abstract_socket_address(name);
    if (bind(fd.get(), address->get(), address->length) != 0 || listen(fd.get(), 16) != 0) {
        return make_error(std::string("the page-call socket could not listen: ") + std::strerror(errno));
    }
    // The constructor is private, out of reach of `std::make_unique`.
    return std::unique_ptr<PageCallServer>(
        new PageCallServer(std::move(fd), std::move(name), random_hex(32), std::move(on_call), limits));
}

// `hello_` is built from the member `secret_`, the parameter having been moved from, so `secret_`
// must stay declared before it.
PageCallServer::PageCallServer(sys::UniqueFd listener, std::string address, std::string secret, OnCall on_call,
                               PageCallGreetingLimits limits)
    : listener_(std::move(listener)),
      address_(std::move(address)),
      secret_(std::move(secret)),
      hello_(encode_page_call_frame(kPageCallHello, 0, secret_)),
      on_call_(std::move(on_call)),
      limits_(limits),
      accepting_(listener_.get(), sys::LoopPriority::Default, [this](sys::UniqueFd fd) { admit(std::move(fd)); }) {}

// `end` erases the entry, so the first one is looked up afresh each time round.
PageCallServer::~PageCallServer() {
    while (!connections_.empty()) end(connections_.begin()->first);
}

std::size_t PageCallServer::connections() const {
    std::size_t greeted = 0;
    for (const auto& [fd, connection] : connections_) greeted += connection->greeted ? 1 : 0;
    return greeted;
}

// With 20 connections held and 5 greeted, 15 are waiting and a limit of 16 admits another; with 4
// greeted, 16 wait and the newcomer is refused.
void PageCallServer::admit(sys::UniqueFd fd) {
    // A stranger of this user's could otherwise hold any number of
    // connections open without knowing the secret.
    if (connections_.size() - connections() >= limits_.connections) return;
    const int raw = fd.release();
    auto connection = std::make_shared<Connection>(raw);
    connections_[raw] = connection;
    connection->readable =
        loop_.watch(raw, sys::Readiness::Readable, sys::LoopPriority::Default, [this, raw] { on_readable(raw); });
    connection->greeting_timer = loop_.after(limits_.time, sys::LoopPriority::Default, [this, raw] { end(raw); });
}

void PageCallServer::on_readable(int fd) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) return;
    const auto connection = found->second;  // kept while it is served
    serve(*connection);
}

void PageCallServer::serve(Connection& connection) {
    char bytes[64 * 1024];
    for (;;) {
        // Before the secret nothing past the hello's bytes is read, so an
        // unknown peer makes the shell hold no more than those.
        const std::size_t wanted = connection.greeted ? sizeof bytes : hello_.size() - connection.hello.size();
        const ssize_t n = recv(connection.fd, bytes, wanted, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return end(connection.fd);
        if (!connection.greeted) {
            if (!greet(connection, std::string_view(bytes, static_cast<std::size_t>(n)))) return end(connection.fd);
            continue;
        }
        connection.reader.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
        // One read may bring several frames or only part of one; an empty result means that more
        // bytes are needed.
        for (;;) {
            auto frame = connection.reader.next();
            if (!frame) return end(connection.fd);
            if (!*frame) break;
            PageCallFrame& call = **frame;
            if (call.number == kPageCallHello) return end(connection.fd);
            std::weak_ptr<Connection> weak = connections_.at(connection.fd);
            const std::uint32_t number = call.number;
            // `this` is touched only after the connection proves alive and not ended; the
            // destructor ends them all, so a late answer does not reach a destroyed server.
            on_call_(call.page, call.body, [this, weak, number](std::string_view reply_json) {
                const auto to = weak.lock();
                if (!to || to->ended) return;
                if (!to->writes.send(encode_page_call_frame(number, 0, reply_json))) end(to->fd);
            });
            // The callback may have answered at once and failed to send, which ends the
            // connection; `on_readable` still holds it, so the flag can be read.
            if (connection.ended) return;
        }
    }
}

// The first frame is the hello, whose header is known in full; any other
// header is refused as soon as it is there, and only the secret opens the
// connection.
bool PageCallServer::greet(Connection& connection, std::string_view bytes) {
    connection.hello.append(bytes);
    const std::size_t header = std::min(connection.hello.size(), kPageCallHeaderBytes);
    if (connection.hello.compare(0, header, hello_, 0, header) != 0) return false;
    // True here means only "keep reading": `greeted` is still false.
    if (connection.hello.size() < hello_.size()) return true;
    // Compares in constant time, so the duration does not tell how much of the secret matched.
    if (sodium_memcmp(connection.hello.data() + kPageCallHeaderBytes, hello_.data() + kPageCallHeaderBytes,
                      secret_.size()) != 0) {
        return false;
    }
    connection.greeted = true;
    connection.hello.clear();
    // Left running, the timer would end the greeted connection too.
    connection.greeting_timer.reset();
    sys::trace_startup("page-call-connected");
    return true;
}

void PageCallServer::end(int fd) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) return;
    const auto connection = found->second;
    connections_.erase(found);
    connection->ended = true;
    connection->greeting_timer.reset();
    // Both sources go before the close, because the system may give the same number to the next
    // connection.
    connection->readable.reset();
    close(connection->fd);
}

}  // namespace fennic::shell::gtk
