// Several real processes claiming the same instance through the real lock
// file and socket, without windows: the probe program claims like the
// program does and logs the hand-overs it serves.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <nlohmann/json.hpp>

#include "support/linux/processes.h"
#include "support/temp_dir.h"
#include "sys/handover_text.h"
#include "sys/posix/handover_frame.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::read_file;

constexpr const char* kId = "org.test.probe";

class SingleInstanceProcesses : public ::testing::Test {
protected:
    SingleInstanceProcesses() {
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
    }

    test::EnvList env() const {
        return {{"XDG_RUNTIME_DIR", runtime_.string()}, {"PROBE_LOG", (tmp_ / "handovers.log").string()}};
    }

    // A probe started in a working folder of the test's choosing.
    std::unique_ptr<test::ChildProcess> start(const std::string& name, const std::vector<std::string>& args,
                                              test::EnvList extra = {}, const fs::path& cwd = "/") {
        auto environment = env();
        environment.insert(environment.end(), extra.begin(), extra.end());
        std::string script = "cd \"$1\" && shift && exec \"$@\"";
        std::vector<std::string> all{"-c", script, "sh", cwd.string(), FENNIC_INSTANCE_PROBE, kId};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<test::ChildProcess>("/bin/sh", all, environment, tmp_ / (name + ".out"));
    }
    std::string output(const std::string& name) const { return read_file(tmp_ / (name + ".out")); }

    // Starts the first instance and waits until it serves.
    std::unique_ptr<test::ChildProcess> start_running(const std::string& name, test::EnvList extra = {}) {
        auto probe = start(name, {}, std::move(extra));
        EXPECT_TRUE(test::wait_until([&] { return output(name) == "running\n"; }, 10s)) << output(name);
        return probe;
    }

    std::vector<json> handovers() const {
        std::vector<json> found;
        std::istringstream in(read_file(tmp_ / "handovers.log"));
        for (std::string line; std::getline(in, line);) found.push_back(json::parse(line));
        return found;
    }

    fs::path socket_path() const { return runtime_ / (std::string(kId) + "-sim"); }

    test::TempDir tmp_;
    fs::path runtime_ = tmp_ / "runtime";
};

TEST_F(SingleInstanceProcesses, ASecondLaunchHandsItsFolderAndArgumentsToTheRunningOne) {
    auto first = start_running("first");
    const fs::path cwd = tmp_ / "work dir";
    fs::create_directories(cwd);
    auto second = start("second", {"--open", "a|b", "with blank"}, {}, cwd);
    EXPECT_EQ(second->wait_for_exit(10s), 0);
    EXPECT_EQ(output("second"), "handed-over\n");

    const auto received = handovers();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["tag"], 1542);
    EXPECT_EQ(received[0]["cwd"], cwd.string());
    EXPECT_EQ(received[0]["args"],
              (json{FENNIC_INSTANCE_PROBE, kId, "--open", "a", "b", "with blank"}));

    // The running instance removes its socket when it ends.
    first->send_signal(SIGTERM);
    EXPECT_EQ(first->wait_for_exit(10s), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path())));
}

TEST_F(SingleInstanceProcesses, ALaunchAfterAKilledInstanceTakesOverItsStaleSocket) {
    auto first = start_running("first");
    first->send_signal(SIGKILL);
    ASSERT_EQ(first->wait_for_exit(10s), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket_path())));  // left behind

    auto next = start_running("next");
    auto third = start("third", {"x"});
    EXPECT_EQ(third->wait_for_exit(10s), 0);
    EXPECT_EQ(output("third"), "handed-over\n");
    ASSERT_EQ(handovers().size(), 1u);
    next->send_signal(SIGTERM);
}

// Opens a connection to the running instance's socket.
int connect_raw(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends what it can without waiting: a peer that stops reading must not
// stall the test either.
void send_some(int fd, const std::string& bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

TEST_F(SingleInstanceProcesses, BadPeersDoNotHoldUpTheNextHandOver) {
    auto first = start_running("first");
    const std::string header_only = sys::encode_handover_frame({sys::kHandOverTag, "/w|never completed\0"}).substr(0, 10);
    std::string huge_header = sys::encode_handover_frame({sys::kHandOverTag, ""}).substr(0, 4);
    huge_header += std::string("\xff\xff\xff\x7f", 4);  // two gigabytes announced
    const std::string several_megabytes = sys::encode_handover_frame({sys::kHandOverTag, std::string(8 << 20, 'x')});

    const int silent = connect_raw(socket_path());
    const int halfway = connect_raw(socket_path());
    const int garbage = connect_raw(socket_path());
    const int flood = connect_raw(socket_path());
    const int other_tag = connect_raw(socket_path());
    ASSERT_TRUE(silent >= 0 && halfway >= 0 && garbage >= 0 && flood >= 0 && other_tag >= 0);
    send_some(halfway, header_only);
    send_some(garbage, huge_header);
    send_some(flood, several_megabytes);
    send_some(other_tag, sys::encode_handover_frame({99, "ignored\0"}));

    // Meanwhile real hand-overs go through at once.
    for (int i = 0; i < 3; ++i) {
        auto next = start("next", {std::to_string(i)});
        EXPECT_EQ(next->wait_for_exit(3s), 0) << i;
        EXPECT_EQ(output("next"), "handed-over\n");
    }
    // A message with another tag is answered too (and left for the program
    // to ignore).
    char answer[4] = {};
    EXPECT_EQ(::recv(other_tag, answer, sizeof answer, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(answer, 4), sys::encode_handover_answer());
    // Oversized and garbage messages are closed without an answer.
    EXPECT_EQ(::recv(garbage, answer, sizeof answer, 0), 0);

    ::close(halfway);  // a peer that disconnects halfway
    const auto received = handovers();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(std::count_if(received.begin(), received.end(), [](const json& h) { return h["tag"] == 99; }), 1);
    for (int fd : {silent, garbage, flood, other_tag}) ::close(fd);
    first->send_signal(SIGTERM);
    EXPECT_EQ(first->wait_for_exit(10s), 0);
}

TEST_F(SingleInstanceProcesses, ALaunchWaitsWhileTheRunningOneIsBusy) {
    // The running instance handles nothing for two seconds, as while it
    // waits for its server.
    auto first = start_running("first", {{"PROBE_BUSY_MS", "2000"}});
    auto second = start("second", {"late"});
    EXPECT_EQ(second->wait_for_exit(1500ms), std::nullopt);
    EXPECT_EQ(second->wait_for_exit(10s), 0);
    EXPECT_EQ(output("second"), "handed-over\n");
    first->send_signal(SIGTERM);
}

TEST_F(SingleInstanceProcesses, AnInstanceThatNeverAnswersEndsTheWaitWithAnError) {
    // The lock is held, but nobody serves the socket.
    const auto lock_path = runtime_ / (std::string(kId) + "-sim.lock");
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto second = start("second", {}, {{"PROBE_LIMIT_MS", "700"}});
    EXPECT_EQ(second->wait_for_exit(10s), 1);
    EXPECT_EQ(output("second"), "error: the running instance did not answer the hand-over within 700 ms\n");
    ::close(lock);
}

TEST_F(SingleInstanceProcesses, AnUnsafeFolderMeansNoGuardRatherThanATrustedStranger) {
    // Without a runtime folder the guard uses a folder of its own under the
    // temporary directory; one planted there by someone else is refused.
    const fs::path shared_tmp = tmp_ / "shared-tmp";
    fs::create_directories(shared_tmp);
    const fs::path planted = shared_tmp / (std::string(kId) + "-sim-" + std::to_string(::geteuid()));
    struct Plant {
        const char* name;
        std::function<void()> make;
    };
    const Plant plants[] = {
        {"a link to another folder", [&] { fs::create_directory_symlink(runtime_, planted); }},
        {"a folder open to others", [&] { fs::create_directory(planted); fs::permissions(planted, fs::perms::all); }},
        {"another user's folder", [&] { fs::create_directory(planted); fs::permissions(planted, fs::perms::owner_all); ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0); }},
    };
    for (const auto& plant : plants) {
        fs::remove_all(planted);
        plant.make();
        auto probe = start("probe", {}, {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared_tmp.string()}});
        EXPECT_EQ(probe->wait_for_exit(10s), 0) << plant.name;
        EXPECT_EQ(output("probe"), "ordinary\n") << plant.name;
        EXPECT_TRUE(fs::is_empty(runtime_)) << plant.name;
    }

    // The folder it makes itself is private and works.
    fs::remove_all(planted);
    auto first = start_running("first", {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared_tmp.string()}});
    EXPECT_EQ(fs::status(planted).permissions(), fs::perms::owner_all);
    auto second = start("second", {}, {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared_tmp.string()}});
    EXPECT_EQ(second->wait_for_exit(10s), 0);
    EXPECT_EQ(output("second"), "handed-over\n");
    first->send_signal(SIGTERM);
}

}  // namespace
}  // namespace fennic
