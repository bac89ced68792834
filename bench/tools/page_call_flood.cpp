// What connections that never say the secret cost the page-call server:
//   page_call_flood [connections]
// starts the shell's page-call server in this process and opens the given
// number of connections (100 by default), each sending a hello's header that
// declares a 1 MiB body and then all of that body but its last byte, as fast
// as the server takes it. Prints what was sent, this
// process's resident memory before and after, and how many of the
// connections the server still holds open.
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sys/linux/abstract_socket.h"
#include "sys/posix/local_socket.h"
#include "shell/gtk/page_call_server.h"
#include "shell/page_call_frames.h"

namespace {

using namespace fennic::shell;

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

struct Flooder {
    int fd = -1;
    std::size_t sent = 0;
    bool ended = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    auto started = gtk::PageCallServer::start([](std::uint64_t, std::string_view, gtk::PageCallServer::Answer) {});
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    const auto& server = *started;
    // A hello declaring the largest body a frame may have, never finished.
    std::string flood = encode_page_call_frame(kPageCallHello, 0, std::string(kMaxPageCallBytes, 'x'));
    flood.pop_back();

    const long before = resident_kib();
    std::vector<Flooder> flooders(static_cast<std::size_t>(count));
    const auto address = fennic::sys::abstract_socket_address(server->address());
    const auto pump = [] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    };
    for (auto& flooder : flooders) {
        flooder.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(flooder.fd, address->get(), address->length) != 0) flooder.ended = true;
        pump();  // the server takes it from its queue
    }
    // Sends until every connection has sent all or was closed (30 s at
    // most), then serves two seconds more.
    const auto sending_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool sending = true;
    while (sending && std::chrono::steady_clock::now() < sending_until) {
        sending = false;
        for (auto& flooder : flooders) {
            if (flooder.ended || flooder.sent == flood.size()) continue;
            sending = true;
            const ssize_t n = send(flooder.fd, flood.data() + flooder.sent, flood.size() - flooder.sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) flooder.sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) flooder.ended = true;
        }
        pump();
        poll(nullptr, 0, 1);
    }
    const auto serving_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < serving_until) {
        pump();
        poll(nullptr, 0, 1);
    }
    const long after = resident_kib();

    // Still open: the server has not closed its end.
    int open = 0;
    std::size_t sent = 0;
    for (auto& flooder : flooders) {
        sent += flooder.sent;
        char byte;
        const ssize_t n = recv(flooder.fd, &byte, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++open;
        close(flooder.fd);
    }
    std::printf("connections %d, each declaring %zu bytes\n", count, kMaxPageCallBytes);
    std::printf("sent %.1f MiB in all\n", static_cast<double>(sent) / (1024.0 * 1024.0));
    std::printf("resident before %ld KiB, after %ld KiB, growth %.1f MiB\n", before, after,
                static_cast<double>(after - before) / 1024.0);
    std::printf("still open 2 s after the last byte: %d\n", open);
    return 0;
}
