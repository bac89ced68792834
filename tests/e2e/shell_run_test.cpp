// The real executable in a real window on a test's own X display, with a
// staged bundle and a real node.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>


#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/x11_windows.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;

// Starts the program from a freshly staged bundle and follows it from launch to exit, through its
// startup log, the server's log, the window on the X display and the process table. The tests wait
// for the page to load before they look for the node child, and note its id while the shell still
// runs, because an orphan is no longer listed under its old parent. They then close the window or
// send a signal and check both the exit status and the fate of node. The failure tests instead
// damage the bundle or the environment before the launch and read the log after the exit.
constexpr const char* kBoot = "================ app boot ================";

// A final newline adds no empty line, but blank lines between others are kept: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines, so the size checks also catch a log that was never
// written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The shell's child that runs node (Next.js rewrites its command line, so
// the program is what tells).
std::optional<pid_t> server_child(pid_t shell) {
    for (pid_t pid : test::child_pids(shell)) {
        std::error_code ec;
        // A child may end between the listing and this read; the error code then leaves an empty
        // path, which doesn't match, instead of an exception that would fail the test.
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == test::node_binary()) return pid;
    }
    return std::nullopt;
}

// Keeps the program's temporary, data and config folders under one folder for each test. Tests
// that start the program several times redirect single entries of env(), so that one run can't be
// mistaken for another.
class ShellRun : public ::testing::Test {
protected:
    // DISPLAY has to stay the first entry, because the build failure test removes it by position.
    test::EnvList env(const std::string& display) const {
        return {{"DISPLAY", display},
                {"TMPDIR", tmp_.path().string()},
                {"XDG_DATA_HOME", (tmp_ / "data").string()},
                {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                {"FIXTURE_LOG", (tmp_ / "fixture.log").string()}};
    }
    std::string startup_log() const { return read_file(tmp_ / "fennic-moxtel-startup.log"); }
    bool page_loaded() const { return read_file(tmp_ / "fixture.log").find("request GET /loaded") != std::string::npos; }

    TempDir tmp_;
};

TEST_F(ShellRun, OpensTheMainWindowOnTheServerAndStopsNodeWhenItCloses) {
    // Declared before the shell, so the display is destroyed after it and outlasts the program's
    // window.
    test::Xvfb x;
    const auto bundle = test::stage_bundle(tmp_ / "bundle");
    test::ChildProcess shell(bundle.exe, {}, env(x.display()));

    ASSERT_TRUE(test::wait_until([&] { return page_loaded(); }, 60s)) << startup_log();
    std::optional<test::X11Window> window;
    ASSERT_TRUE(test::wait_until([&] { return (window = test::find_window(x.display(), "Fennic")) && window->viewable; }, 10s));
    EXPECT_EQ(window->width, 1400);
    EXPECT_EQ(window->height, 900);

    // The id must be taken now: once the shell has gone, its children can't be found through it.
    const auto node = server_child(shell.pid());
    ASSERT_TRUE(node.has_value());
    const auto log = lines_of(startup_log());
    // The exact count makes any extra line in a normal start a failure, and guards the indexing
    // below.
    ASSERT_EQ(log.size(), 4u) << startup_log();
    EXPECT_EQ(log[0], kBoot);
    EXPECT_EQ(log[1], "setup: resource_dir=" + bundle.dir.string());
    EXPECT_EQ(log[2], "start_server: node=" + (bundle.dir / "runtime/node/node").string() +
                          " server_script=" + (bundle.standalone / "server.js").string() +
                          " server_dir=" + bundle.standalone.string());
    EXPECT_TRUE(log[3].starts_with("start_server: selected_port=50")) << log[3];
    // Takes all that follows the first equals sign, so "selected_port=5012" gives "5012", which
    // must be the port the server itself says it listens on.
    const std::string port = log[3].substr(log[3].find('=') + 1);
    EXPECT_NE(read_file(tmp_ / "fixture.log").find("listening 127.0.0.1:" + port), std::string::npos);

    ASSERT_TRUE(test::request_close(x.display(), window->id));
    EXPECT_EQ(shell.wait_for_exit(20s), 0);
    // Checked at once, with no wait: on a normal close node must have ended before the shell does.
    EXPECT_FALSE(test::process_alive(*node));
}

TEST_F(ShellRun, AFifoPlantedAtTheLogPathDoesNotStopTheStart) {
    // Anyone can make a FIFO under the log's fixed name in a shared temporary
    // folder; a program that waited for a reader would never open its window.
    test::Xvfb x;
    const auto bundle = test::stage_bundle(tmp_ / "bundle");
    const auto log = tmp_ / "fennic-moxtel-startup.log";
    // Made before the launch, so that the program finds the FIFO in place when it opens its log.
    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    test::ChildProcess shell(bundle.exe, {}, env(x.display()));

    // The message shows the server's log and not startup_log(), since opening a FIFO for reading
    // would block until a writer came.
    ASSERT_TRUE(test::wait_until([&] { return page_loaded(); }, 60s)) << read_file(tmp_ / "fixture.log");
    // The program must leave the FIFO as it is, not replace it with a plain log file.
    EXPECT_TRUE(fs::is_fifo(log));
    std::optional<test::X11Window> window;
    ASSERT_TRUE(test::wait_until([&] { return (window = test::find_window(x.display(), "Fennic")).has_value(); }, 10s));
    ASSERT_TRUE(test::request_close(x.display(), window->id));
    EXPECT_EQ(shell.wait_for_exit(20s), 0);
}

TEST_F(ShellRun, NodeDoesNotOutliveAShellEndedBySignal) {
    // SIGTERM goes through the exit events; SIGKILL gives the shell no say,
    // so the server must die with it all the same.
    for (const int sig : {SIGTERM, SIGKILL}) {
        test::Xvfb x;
        // A folder for each signal: with a shared server log, the "loaded" line of the SIGTERM
        // pass would end the SIGKILL pass's wait at once.
        TempDir run;
        const auto bundle = test::stage_bundle(run / "bundle");
        auto environment = env(x.display());
        // Only the server's log moves. TMPDIR stays as it was, so startup_log() still reads the
        // right file for the message below.
        for (auto& [name, value] : environment) {
            if (name == "FIXTURE_LOG") value = (run / "fixture.log").string();
        }
        test::ChildProcess shell(bundle.exe, {}, environment);
        ASSERT_TRUE(test::wait_until(
            [&] { return read_file(run / "fixture.log").find("request GET /loaded") != std::string::npos; }, 60s))
            << startup_log();
        const auto node = server_child(shell.pid());
        ASSERT_TRUE(node.has_value());

        shell.send_signal(sig);
        // Death by a signal is reported as 128 plus its number: 143 for SIGTERM and 137 for
        // SIGKILL. A plain 0 after SIGTERM would fail here.
        EXPECT_EQ(shell.wait_for_exit(20s), 128 + sig);
        // Polled, because after SIGKILL the shell can't wait for node, which may end a little
        // later than the shell.
        EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(*node); }, 10s)) << "signal " << sig;
    }
}

TEST_F(ShellRun, SetupFailuresAreLoggedAndEndTheProcessWithoutAWindow) {
    // damage changes the staged bundle before the launch and extra adds to the environment. Only
    // the start of the last log line is compared, as the list of candidates after it depends on
    // the run's folder.
    struct Case {
        const char* name;
        std::function<void(const test::StagedBundle&)> damage;
        test::EnvList extra;
        std::string expected_prefix;
    };
    const Case cases[] = {
        {"no runtime", [](const test::StagedBundle& b) { fs::remove(b.dir / "runtime/node/node"); }, {},
         "setup error at start_server: Unable to find Node runtime required by Kestrin package (runtime/node/node). "
         "Candidates: "},
        {"server exits", [](const test::StagedBundle&) {}, {{"FIXTURE_EXIT_CODE", "1"}},
         "setup error at start_server: Embedded server exited early after startup, status: exit code: 1"},
    };
    test::Xvfb x;
    for (const auto& c : cases) {
        TempDir run;
        const auto bundle = test::stage_bundle(run / "bundle");
        c.damage(bundle);
        auto environment = env(x.display());
        for (auto& [name, value] : environment) {
            // Each case writes its startup log to its own folder, so front() and back() below
            // belong to this launch alone.
            if (name == "TMPDIR") value = run.path().string();
        }
        environment.insert(environment.end(), c.extra.begin(), c.extra.end());
        test::ChildProcess shell(bundle.exe, {}, environment);
        EXPECT_EQ(shell.wait_for_exit(30s), 1) << c.name;
        const auto log = lines_of(read_file(run / "fennic-moxtel-startup.log"));
        // Fatal, because front() and back() need a log that isn't empty; the boot line and the
        // error must also have at least one line between them.
        ASSERT_GE(log.size(), 3u) << c.name;
        EXPECT_EQ(log.front(), kBoot);
        EXPECT_TRUE(log.back().starts_with(c.expected_prefix)) << c.name << ": " << log.back();
        EXPECT_FALSE(test::find_window(x.display(), "Fennic").has_value()) << c.name;
    }
}

TEST_F(ShellRun, BuildFailureIsLoggedAndReportedWithTheLogPath) {
    const auto bundle = test::stage_bundle(tmp_ / "bundle");
    auto environment = env("");
    // An empty DISPLAY would still be a set variable, and the message expected below is the one
    // for a variable that is not set.
    environment.erase(environment.begin());  // no DISPLAY at all
    test::ChildProcess shell(bundle.exe, {}, environment, tmp_ / "stderr.txt", {"DISPLAY", "WAYLAND_DISPLAY"});
    // A build failure ends with 0, unlike the setup failures, which end with 1; the log and stderr
    // are what tell it from a normal run.
    EXPECT_EQ(shell.wait_for_exit(30s), 0);

    const auto log = lines_of(startup_log());
    ASSERT_EQ(log.size(), 2u) << startup_log();
    EXPECT_EQ(log[0], kBoot);
    const std::string error = "Failed to initialize GTK: cannot open display (DISPLAY is not set)";
    EXPECT_EQ(log[1], "build error: " + error);
    EXPECT_NE(read_file(tmp_ / "stderr.txt")
                  .find("Fennic failed to start\nApplication initialization failed: " + error +
                        "\n\nPlease send this log file to the developer: " +
                        (tmp_ / "fennic-moxtel-startup.log").string()),
              std::string::npos)
        << read_file(tmp_ / "stderr.txt");
    // The server is given this path for its log, so the missing file shows that none ran.
    EXPECT_FALSE(fs::exists(tmp_ / "fixture.log")) << "no server may start after a build failure";
}

TEST_F(ShellRun, ServesTheRealNextDemoApplication) {
    const fs::path standalone = fs::path(FENNIC_SOURCE_DIR) / "web/demo/.next/standalone";
    // A demo that hasn't been built fails the test with a hint, rather than skipping it unnoticed.
    ASSERT_TRUE(fs::exists(standalone / "server.js") && fs::is_directory(standalone / ".next/static"))
        << "build the demo first: scripts/build-demo.sh";
    test::Xvfb x;
    const auto bundle = test::stage_bundle(tmp_ / "bundle", standalone);
    auto environment = env(x.display());
    // The demo application isn't the fixture server, so page_loaded() is no use here; the test
    // waits on the file named by this variable.
    environment.push_back({"FENNIC_DEMO_LOAD_LOG", (tmp_ / "demo-loaded.log").string()});
    test::ChildProcess shell(bundle.exe, {}, environment);

    ASSERT_TRUE(test::wait_until([&] { return read_file(tmp_ / "demo-loaded.log").starts_with("loaded "); }, 90s))
        << startup_log();
    const auto node = server_child(shell.pid());
    ASSERT_TRUE(node.has_value());
    const auto window = test::find_window(x.display(), "Fennic");
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(test::request_close(x.display(), window->id));
    EXPECT_EQ(shell.wait_for_exit(20s), 0);
    EXPECT_FALSE(test::process_alive(*node));
}

}  // namespace
}  // namespace fennic
