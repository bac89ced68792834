/*
 * Holds real loopback ports in the range 5000-5010 and checks that find_available_port picks the
 * one left over, or fails when none is, and that a line is logged just for a success.
 */
#include "server/port_selection.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/startup_log.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "sys/loopback.h"

namespace fennic::server {
namespace {

using test::LoopbackListener;

TEST(PortSelection, TakesTheLowestFreePortAndLogsIt) {
    test::TempDir tmp;
    test::ScopedEnv log_dir(test::temp_dir_variable(), tmp.path().string().c_str());
    // Owns the listeners until the test ends; a port is held for as long as its listener lives.
    std::vector<std::unique_ptr<LoopbackListener>> held;
    // Ports that another program already holds count as occupied all the same.
    for (std::uint16_t port = 5000; port <= 5009; ++port) held.push_back(std::make_unique<LoopbackListener>(port));
    // The ten ports 5000 to 5009 are taken now, so 5010 is the only possible answer. If it is held
    // from outside, the result would say nothing about the code.
    if (!sys::can_listen_on_loopback(5010)) GTEST_SKIP() << "another program holds 127.0.0.1:5010";

    auto port = find_available_port(app::append_startup_log);
    ASSERT_TRUE(port.ok()) << port.error();
    EXPECT_EQ(*port, 5010);
    EXPECT_EQ(test::read_file(app::startup_log_path()), "start_server: selected_port=5010\n");
    EXPECT_TRUE(sys::can_listen_on_loopback(5010)) << "the test must leave the port free again";
}

TEST(PortSelection, NoFreePortIsAnError) {
    test::TempDir tmp;
    test::ScopedEnv log_dir(test::temp_dir_variable(), tmp.path().string().c_str());
    std::vector<std::unique_ptr<LoopbackListener>> held;
    // Both ends of the range count, so eleven ports have to be taken.
    for (std::uint16_t port = 5000; port <= 5010; ++port) held.push_back(std::make_unique<LoopbackListener>(port));

    auto port = find_available_port(app::append_startup_log);
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error(), "No available port found in range 5000-5010");
    EXPECT_FALSE(std::filesystem::exists(app::startup_log_path()));
}

}  // namespace
}  // namespace fennic::server
