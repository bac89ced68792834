// The supervisor against a real node running the fixture server.
#include "server/embedded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/startup_log.h"
#include "server/readiness.h"
#include "server/server_record.h"
#include "support/linux/processes.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "sys/loopback.h"
#include "sys/process.h"

namespace fennic::server {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;

class EmbeddedServerTest : public ::testing::Test {
protected:
    // The path must be the one that FIXTURE_LOG names below, or the tests would read a file that
    // the server does not write.
    void SetUp() override {
        bundle_ = test::stage_bundle(tmp_ / "bundle");
        fixture_log_ = tmp_ / "fixture.log";
    }
    // Runs after a failed assertion too, so a test that breaks off early leaves no Node process
    // behind. A stop with nothing recorded does no harm.
    void TearDown() override { stop_server(); }

    Result<std::uint16_t> start(std::chrono::milliseconds deadline = std::chrono::seconds(20),
                                PauseUntil pause = {},
                                std::optional<fs::path> app_local_data = std::nullopt) {
        return start_server(bundle_.dir, app::append_startup_log,
                            StartOptions{deadline, std::move(pause), std::move(app_local_data)});
    }
    Result<std::uint16_t> start_with_data(const fs::path& app_local_data,
                                          std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        return start(deadline, {}, app_local_data);
    }

    // The server answered the readiness probe; it writes its own "listening"
    // line in its listen callback, which may run a moment after the socket
    // already listens.
    bool server_logged_listening() const {
        return test::wait_until([&] { return fixture_log().find("listening") != std::string::npos; },
                                std::chrono::seconds(20));
    }

    // The environment the server last logged.
    nlohmann::json server_env() const {
        const std::string log = fixture_log();
        const auto at = log.rfind("env ");
        if (at == std::string::npos) return nullptr;
        return nlohmann::json::parse(log.substr(at + 4, log.find('\n', at) - at - 4));
    }

    // Reads the file afresh on every call, so a test can watch the server's progress by looking
    // for a marker in it.
    std::string fixture_log() const { return read_file(fixture_log_); }

    // Must stay the first member: the initialisers below use its path, and being destroyed last it
    // keeps the folder until the variables are restored.
    TempDir tmp_;
    ScopedEnv log_dir_{"TMPDIR", tmp_.path().c_str()};
    test::StagedBundle bundle_;
    fs::path fixture_log_;
    // Set in this process, from which the Node child inherits it.
    ScopedEnv fixture_log_env_{"FIXTURE_LOG", (tmp_.path() / "fixture.log").c_str()};
};

// The fixture server writes the environment it received to its log as one line of JSON, which
// shows what reached the child and not merely what was passed to the spawn.
TEST_F(EmbeddedServerTest, StartsNodeWithItsEnvironmentAndStopsIt) {
    // Inherited values must never reach the server for these names.
    ScopedEnv hostname("HOSTNAME", "0.0.0.0");
    // Set but empty, which is not the same as unset: it too must be replaced.
    ScopedEnv host("HOST", "");
    ScopedEnv node_env("NODE_ENV", "development");

    auto port = start();
    ASSERT_TRUE(port.ok()) << port.error();
    const auto pid = recorded_server_pid();
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(test::process_alive(static_cast<pid_t>(*pid)));

    const std::string log = fixture_log();
    // Cuts out the text between "env " and the end of that line. With "env " at 10 and the line
    // end at 60, it starts at 14 and is 60 - 10 - 4 = 46 characters long.
    const auto env_line = log.substr(log.find("env ") + 4, log.find('\n', log.find("env ")) - log.find("env ") - 4);
    const auto env = nlohmann::json::parse(env_line);
    // Environment values are text, so the port is compared as a string.
    EXPECT_EQ(env["PORT"], std::to_string(*port));
    EXPECT_EQ(env["HOSTNAME"], "127.0.0.1");
    EXPECT_EQ(env["HOST"], "127.0.0.1");
    EXPECT_EQ(env["NODE_ENV"], "production");
    EXPECT_EQ(env["NEXT_TELEMETRY_DISABLED"], "1");
    EXPECT_EQ(env["cwd"], bundle_.standalone.string());
    EXPECT_NE(log.find("listening 127.0.0.1:" + std::to_string(*port)), std::string::npos);

    // The whole log is compared: discovery's line comes first, then the port's.
    EXPECT_EQ(read_file(app::startup_log_path()),
              "start_server: node=" + (bundle_.dir / "runtime/node/node").string() +
                  " server_script=" + (bundle_.standalone / "server.js").string() +
                  " server_dir=" + bundle_.standalone.string() + "\nstart_server: selected_port=" +
                  std::to_string(*port) + "\n");

    stop_server();
    // Checked without waiting, so stop_server may return only once the process is gone.
    EXPECT_FALSE(test::process_alive(static_cast<pid_t>(*pid)));
    EXPECT_FALSE(recorded_server_pid().has_value());
    stop_server();  // a second stop finds nothing
}

// The exit has to be noticed during the wait; otherwise the start would run into its deadline and
// report a timeout instead.
TEST_F(EmbeddedServerTest, EarlyExitIsReportedWithItsStatus) {
    ScopedEnv exit_code("FIXTURE_EXIT_CODE", "3");
    auto port = start();
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error(), "Embedded server exited early after startup, status: exit code: 3");
}

TEST_F(EmbeddedServerTest, SlowServerIsWaitedFor) {
    ScopedEnv delay("FIXTURE_START_DELAY_MS", "1500");
    auto port = start();
    ASSERT_TRUE(port.ok()) << port.error();
    EXPECT_TRUE(server_logged_listening());
}

TEST_F(EmbeddedServerTest, ThePausesBetweenProbesGoToTheCallerUntilTheServerAnswers) {
    ScopedEnv delay("FIXTURE_START_DELAY_MS", "1500");
    int pauses = 0;
    bool listening_at_first = true;
    // Each pause ends after the caller gave back the last one: the wait never
    // hands out an end it has already passed before asking (how far in the
    // future it lies depends on how busy the machine is).
    auto last_return = std::chrono::steady_clock::now();
    auto port = start(std::chrono::seconds(20), [&](std::chrono::steady_clock::time_point until) {
        if (pauses++ == 0) listening_at_first = fixture_log().find("listening") != std::string::npos;
        EXPECT_GT(until, last_return);
        // One caller returns at once, one overstays: the wait goes on either way.
        if (pauses % 2 == 0) std::this_thread::sleep_until(until + std::chrono::milliseconds(200));
        last_return = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(port.ok()) << port.error();
    EXPECT_GE(pauses, 2);
    EXPECT_FALSE(listening_at_first);
    EXPECT_TRUE(server_logged_listening());
}

TEST_F(EmbeddedServerTest, AServerThatStartsListeningDuringAPauseIsProbedWithoutWaitingOutThePause) {
    // The server listens only when told to. The test tells it during a pause,
    // once Node is up, and returns from the pause as soon as it listens: the
    // wait must then answer at once instead of sleeping out the rest of the
    // 500 ms pause.
    const fs::path trigger = tmp_.path() / "listen-now";
    ScopedEnv on_file("FIXTURE_LISTEN_ON_FILE", trigger.c_str());
    std::optional<std::chrono::steady_clock::time_point> listening;
    int pauses_after_listening = 0;
    auto port = start(std::chrono::seconds(20), [&](std::chrono::steady_clock::time_point) {
        // A pause after the server listens means that the probe following the last one missed it.
        if (listening) {
            ++pauses_after_listening;
            return;
        }
        if (fixture_log().find("pid ") == std::string::npos) return;  // Node is not up yet
        test::write_file(trigger, "");
        // A failed assertion leaves just this callback, not the test. The time then stays unset,
        // which the check after the start catches.
        ASSERT_TRUE(test::wait_until([&] { return fixture_log().find("listening") != std::string::npos; },
                                     std::chrono::seconds(10)));
        listening = std::chrono::steady_clock::now();
    });
    // Taken before the assertions so that they do not add to the measured time.
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.ok()) << port.error();
    ASSERT_TRUE(listening.has_value());
    EXPECT_EQ(pauses_after_listening, 0);
    // Half of the 500 ms pause leaves room for the probe itself. If the server listens 100 ms into
    // the pause, sleeping out the rest would take about 400 ms and fail.
    EXPECT_LT(answered - *listening, std::chrono::milliseconds(250))
        << "the rest of the pause was slept with the server listening";
}

// A timeout does not end the child. It stays in the record, which is how the later stop finds it.
TEST_F(EmbeddedServerTest, ServerThatNeverListensTimesOutAndStaysRecordedUntilStopped) {
    ScopedEnv never("FIXTURE_NEVER_LISTEN", "1");
    auto port = start(std::chrono::milliseconds(1500));
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error(), "Timed out waiting for embedded server startup; please verify .next/standalone output");
    const auto pid = recorded_server_pid();
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(test::process_alive(static_cast<pid_t>(*pid)));
    stop_server();
    EXPECT_FALSE(test::process_alive(static_cast<pid_t>(*pid)));
}

// The same port can come up again only if the first server is stopped before a port is picked;
// otherwise the search would move on to the next free one.
TEST_F(EmbeddedServerTest, SecondStartEndsTheFirstServer) {
    auto first = start();
    ASSERT_TRUE(first.ok()) << first.error();
    const auto first_pid = *recorded_server_pid();
    auto second = start();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(test::process_alive(static_cast<pid_t>(first_pid)));
    EXPECT_NE(*recorded_server_pid(), first_pid);
    EXPECT_EQ(*second, *first) << "the first server's port is free again";
}

// The port is held by a child of the recorded process, so ownership has to be judged over the
// whole process tree.
TEST_F(EmbeddedServerTest, ListenerInADescendantCountsAsOursAndDiesWithIt) {
    ScopedEnv worker("FIXTURE_SPAWN_LISTENER", "1");
    auto port = start();
    ASSERT_TRUE(port.ok()) << port.error();
    const auto pid = static_cast<pid_t>(*recorded_server_pid());
    // Read while the server still runs: once it ends, its workers get another parent and can't be
    // found through its pid.
    const auto workers = test::child_pids(pid);
    ASSERT_EQ(workers.size(), 1u);
    stop_server();
    // The worker is no direct child of this test, so its end is polled for up to five seconds
    // instead of being expected at once.
    EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(workers[0]); }, std::chrono::seconds(5)))
        << "a worker of the server must not outlive it";
}

TEST_F(EmbeddedServerTest, RuntimeThatCannotRunIsAStartFailureAndNothingIsRecorded) {
    // Removed first, so that the text goes into a new file and not into the node that the bundle
    // had there. The expected error 13 is what Linux gives for running a file without execute
    // permission.
    fs::remove(bundle_.dir / "runtime/node/node");
    test::write_file(bundle_.dir / "runtime/node/node", "not a program");
    auto port = start();
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error(), "Failed to start embedded Node service: Permission denied (os error 13)");
    EXPECT_FALSE(recorded_server_pid().has_value());
}

TEST_F(EmbeddedServerTest, AnotherProgramAnsweringOnThePortIsNotTakenForOurServer) {
    // Our child runs but does not listen; a listener of this test process
    // (no descendant of the child) holds the port.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, so the kernel picks a free one; getsockname reads it back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nothing accepts here, yet a probe can connect, because the kernel completes connections into
    // the backlog.
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The address holds the port in network byte order. Unconverted, 5000 (0x1388) would read as
    // 0x8813, or 34835, on a little-endian machine.
    const auto port = ntohs(addr.sin_port);

    sys::SpawnOptions options;
    options.program = test::node_binary();
    // The timer keeps Node running without opening a port.
    options.args = {"-e", "setInterval(() => {}, 1000)"};
    options.own_process_group = true;
    auto child = sys::spawn(options);
    ASSERT_TRUE(child.ok()) << child.error();
    // wait_for_server is given just a port, so the record is what makes this child count as ours.
    // It also lets TearDown end it.
    record::store(*child);

    auto ready = wait_for_server(port, std::chrono::seconds(5));
    // Closed before the assertions, so that a failure does not leave the port held.
    close(fd);
    ASSERT_FALSE(ready.ok());
    EXPECT_EQ(ready.error(), "Another program answered on 127.0.0.1:" + std::to_string(port) +
                                 " instead of the embedded server");
}

TEST_F(EmbeddedServerTest, TheServerGetsAPrivateDataFolderOfItsOwnWhateverItInherits) {
    ScopedEnv inherited("FENNIC_APP_DATA_DIR", (tmp_.path() / "elsewhere").c_str());
    const fs::path local = tmp_.path() / "local" / "com.example";
    auto port = start_with_data(local);
    ASSERT_TRUE(port.ok()) << port.error();
    EXPECT_EQ(server_env()["FENNIC_APP_DATA_DIR"], (local / "server-data").string());
    EXPECT_EQ(fs::status(local / "server-data").permissions(), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(tmp_.path() / "elsewhere"));
    stop_server();

    // Without a local-data folder there is no data folder to name, and the
    // inherited one is not passed on either.
    auto without = start();
    ASSERT_TRUE(without.ok()) << without.error();
    EXPECT_FALSE(server_env().contains("FENNIC_APP_DATA_DIR")) << server_env().dump();
}

TEST_F(EmbeddedServerTest, ADataFolderThatCannotBeMadeStopsTheStartBeforeTheServer) {
    const fs::path local = tmp_.path() / "local";
    test::write_file(local / "server-data", "a file where the folder goes");
    auto port = start_with_data(local);
    ASSERT_FALSE(port.ok());
    EXPECT_TRUE(port.error().starts_with("Failed to create server data folder: " + (local / "server-data").string() +
                                         " ("))
        << port.error();
    EXPECT_FALSE(recorded_server_pid().has_value());
    EXPECT_EQ(fixture_log(), "") << "no server may start without its data folder";
}

TEST_F(EmbeddedServerTest, TheRememberedPortIsTriedFirstAndTheStartOnlyReadsIt) {
    const fs::path local = tmp_.path() / "local";
    const fs::path file = local / "server-port";
    // A port above the lowest free one, as a start that found 5000 taken
    // would have remembered.
    test::write_file(file, "5006\n");
    if (!sys::can_listen_on_loopback(5006)) GTEST_SKIP() << "another program holds 127.0.0.1:5006";
    auto port = start_with_data(local);
    ASSERT_TRUE(port.ok()) << port.error();
    EXPECT_EQ(*port, 5006);
    EXPECT_EQ(server_env()["PORT"], "5006");
    stop_server();

    // Taken this time: the lowest free port serves. The file is the setup
    // hook's to write, once the window is open.
    test::LoopbackListener holder(5006);
    ASSERT_TRUE(holder.listening());
    auto moved = start_with_data(local);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_NE(*moved, 5006);
    EXPECT_EQ(read_file(file), "5006\n");
    stop_server();

    // A server that never answered, on another port than the remembered
    // one, leaves the remembered port as it was.
    test::write_file(file, "5007\n");
    test::LoopbackListener holder_of_remembered(5007);
    ASSERT_TRUE(holder_of_remembered.listening());
    ScopedEnv never("FIXTURE_NEVER_LISTEN", "1");
    auto failed = start_with_data(local, std::chrono::milliseconds(1000));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(read_file(file), "5007\n");
}

}  // namespace
}  // namespace fennic::server
