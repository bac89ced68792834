// The program's two listening sockets, the page-call socket and the
// single-instance socket, when the process has no descriptor left to accept
// a queued connection with: the main loop must not spin on it, and the
// connection is served once descriptors are free again. Each runs in a
// process of its own whose descriptor table the test fills.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sys/linux/abstract_socket.h"
#include "sys/posix/local_socket.h"
#include "shell/gtk/page_call_server.h"
#include "shell/page_call_frames.h"
#include "support/linux/child_run.h"
#include "support/temp_dir.h"
#include "sys/handover_text.h"
#include "sys/paths.h"
#include "sys/posix/handover_frame.h"
#include "sys/posix/unique_fd.h"
#include "sys/single_instance.h"

namespace fennic::sys {
namespace {

using namespace std::chrono_literals;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        poll(nullptr, 0, 1);
    }
    return true;
}

// How many times the main loop dispatched something within `span`; the
// timer that ends the span counts once.
int dispatches_within(std::chrono::milliseconds span) {
    bool over = false;
    g_timeout_add(
        static_cast<guint>(span.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    int dispatches = 0;
    while (!over) {
        g_main_context_iteration(nullptr, TRUE);
        ++dispatches;
    }
    return dispatches;
}

// Takes every descriptor the process may still open; gives them back and the
// old limit with it when destroyed.
class FullDescriptorTable {
public:
    FullDescriptorTable() {
        getrlimit(RLIMIT_NOFILE, &old_);
        rlimit low = old_;
        if (low.rlim_cur > 256) low.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &low);
        while (true) {
            UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
            if (!fd.valid()) {
                full_ = errno == EMFILE;
                break;
            }
            taken_.push_back(std::move(fd));
        }
    }
    ~FullDescriptorTable() {
        taken_.clear();
        setrlimit(RLIMIT_NOFILE, &old_);
    }
    bool full() const { return full_; }

private:
    rlimit old_{};
    std::vector<UniqueFd> taken_;
    bool full_ = false;
};

int connect_unix(const sockaddr* address, socklen_t length) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, address, length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// A listener as the program runs it, and a client of it.
struct Listening {
    std::shared_ptr<void> alive;
    std::function<int()> connect;            // a new connection, left queued
    std::function<bool(int fd)> is_served;   // sends its greeting; true once the listener has taken it
};

Listening page_calls() {
    auto started = shell::gtk::PageCallServer::start([](std::uint64_t, std::string_view, auto) {});
    EXPECT_TRUE(started.ok());
    std::shared_ptr<shell::gtk::PageCallServer> server = std::move(*started);
    return {server,
            [server] {
                const auto to = sys::abstract_socket_address(server->address());
                return connect_unix(to->get(), to->length);
            },
            [server](int fd) {
                return send_all(fd, shell::encode_page_call_frame(shell::kPageCallHello, 0, server->secret())) &&
                       pump_until([&] { return server->connections() == 1; });
            }};
}

Listening handovers() {
    auto handed = std::make_shared<bool>(false);
    // A short identifier: the socket's path, under a temporary folder that
    // may itself be nested, must stay within a Unix socket address.
    const InstanceNames names = instance_names("org.fennic.fds");
    auto claim = claim_single_instance({names, "unused", [handed](const HandOverMessage&) { *handed = true; }});
    EXPECT_TRUE(claim.ok() && claim->outcome == ClaimOutcome::Running);
    std::shared_ptr<InstanceGuard> guard = std::move(claim->guard);
    const auto socket_path = temp_dir() / (names.mutex + "-" + std::to_string(geteuid())) / names.mutex;
    return {guard,
            [socket_path] {
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
                return connect_unix(reinterpret_cast<const sockaddr*>(&address), sizeof address);
            },
            [handed](int fd) {
                return send_all(fd, encode_handover_frame({kHandOverTag, "/home|fennic"})) &&
                       pump_until([&] { return *handed; });
            }};
}

TEST(ListenersOutOfDescriptors, WaitWithoutSpinningAndServeTheQueuedConnectionAfterwards) {
    if (!test::in_child_run()) {
        const auto outcome = test::run_current_test_in_child({{"XDG_RUNTIME_DIR", ""}}, 60);
        ASSERT_TRUE(outcome.passed()) << outcome.output;
        return;
    }
    test::TempDir tmp;
    test::ScopedEnv tmpdir{"TMPDIR", tmp.path().string().c_str()};
    struct Case {
        const char* name;
        std::function<Listening()> start;
    };
    const Case cases[] = {{"the page-call socket", page_calls}, {"the single-instance socket", handovers}};
    for (const auto& c : cases) {
        const Listening listening = c.start();
        UniqueFd client(listening.connect());
        ASSERT_TRUE(client.valid()) << c.name;
        int dispatches = 0;
        {
            const FullDescriptorTable full;
            ASSERT_TRUE(full.full()) << c.name;
            dispatches = dispatches_within(200ms);
        }
        // A listener that keeps failing to accept would be dispatched
        // thousands of times; one that pauses, a handful.
        EXPECT_LT(dispatches, 50) << c.name;
        EXPECT_TRUE(listening.is_served(client.get())) << c.name;
    }
}

}  // namespace
}  // namespace fennic::sys
