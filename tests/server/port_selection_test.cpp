#include "server/port_selection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/startup_log.h"
#include "support/temp_dir.h"
#include "sys/loopback.h"

namespace fennic::server {
namespace {

// Holds 127.0.0.1:port in listening state for the life of the object.
class Listener {
public:
    explicit Listener(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // As Node's listeners do; it also lets the test take ports whose
        // earlier connections still linger.
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
    }
    ~Listener() { close(fd_); }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

TEST(PortSelection, TakesTheLowestFreePortAndLogsIt) {
    test::TempDir tmp;
    test::ScopedEnv log_dir("TMPDIR", tmp.path().c_str());
    std::vector<std::unique_ptr<Listener>> held;
    // Ports that another program already holds count as occupied all the same.
    for (std::uint16_t port = 5000; port <= 5009; ++port) held.push_back(std::make_unique<Listener>(port));
    if (!sys::can_listen_on_loopback(5010)) GTEST_SKIP() << "another program holds 127.0.0.1:5010";

    auto port = find_available_port(app::append_startup_log);
    ASSERT_TRUE(port.ok()) << port.error();
    EXPECT_EQ(*port, 5010);
    EXPECT_EQ(test::read_file(app::startup_log_path()), "start_server: selected_port=5010\n");
    EXPECT_TRUE(sys::can_listen_on_loopback(5010)) << "the test must leave the port free again";
}

TEST(PortSelection, NoFreePortIsAnError) {
    test::TempDir tmp;
    test::ScopedEnv log_dir("TMPDIR", tmp.path().c_str());
    std::vector<std::unique_ptr<Listener>> held;
    for (std::uint16_t port = 5000; port <= 5010; ++port) held.push_back(std::make_unique<Listener>(port));

    auto port = find_available_port(app::append_startup_log);
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error(), "No available port found in range 5000-5010");
    EXPECT_FALSE(std::filesystem::exists(app::startup_log_path()));
}

}  // namespace
}  // namespace fennic::server
