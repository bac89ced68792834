// The real executable in a real window on a test's own X display, with a
// staged bundle and a real node.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "shell/gtk/web_engine_loader.h"
#include "support/linux/program_run.h"
#include "support/linux/reaping.h"
#include "sys/linux/proc_files.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kBootLine;
using test::ProgramRun;
using test::read_file;

// The shell's child that runs node (Next.js rewrites its command line, so
// the program is what tells).
std::optional<pid_t> server_child(pid_t shell) {
    for (pid_t pid : test::child_pids(shell)) {
        const auto exe = sys::proc::executable(pid);
        if (exe && *exe == test::node_binary()) return pid;
    }
    return std::nullopt;
}

bool page_loaded(const ProgramRun& run) {
    return run.fixture_log().find("request GET /loaded") != std::string::npos;
}

TEST(ShellRun, OpensTheMainWindowOnTheServerAndStopsNodeWhenItCloses) {
    ProgramRun run;
    const auto shell = run.launch();

    ASSERT_TRUE(test::wait_until([&] { return page_loaded(run); }, 60s)) << run.diagnostics();
    std::optional<test::X11Window> window;
    ASSERT_TRUE(test::wait_until([&] { return (window = run.main_window()) && window->viewable; }, 10s));
    EXPECT_EQ(window->width, 1400);
    EXPECT_EQ(window->height, 900);
    // The program's own icon, from the bundle's icons folder.
    EXPECT_GE(test::window_icon_width(run.display(), window->id), 48);

    const auto node = server_child(shell->pid());
    ASSERT_TRUE(node.has_value());
    const auto log = run.startup_lines();
    ASSERT_EQ(log.size(), 4u) << run.startup_log();
    EXPECT_EQ(log[0], kBootLine);
    EXPECT_EQ(log[1], "setup: resource_dir=" + run.bundle().dir.string());
    EXPECT_EQ(log[2], "start_server: node=" + (run.bundle().dir / "runtime/node/node").string() +
                          " server_script=" + (run.bundle().standalone / "server.js").string() +
                          " server_dir=" + run.bundle().standalone.string());
    EXPECT_TRUE(log[3].starts_with("start_server: selected_port=50")) << log[3];
    const std::string port = log[3].substr(log[3].find('=') + 1);
    EXPECT_NE(run.fixture_log().find("listening 127.0.0.1:" + port), std::string::npos);

    ASSERT_TRUE(test::request_close(run.display(), window->id));
    EXPECT_EQ(shell->wait_for_exit(20s), 0);
    EXPECT_FALSE(test::process_alive(*node));
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Node killed under the open window: the shell logs the end with its exit
// text and shows its own page, whose button restarts the program; the new
// instance serves the application again. Its own end (the window closed)
// logs nothing.
TEST(ShellRun, AServerThatDiesUnderTheWindowIsLoggedAndItsPageRestartsTheProgram) {
    test::AdoptOrphans adopt;
    ProgramRun run;
    const auto shell = run.launch();
    ASSERT_TRUE(test::wait_until([&] { return page_loaded(run); }, 60s)) << run.diagnostics();
    // The page may report before the window manager has mapped the window.
    std::optional<test::X11Window> window;
    ASSERT_TRUE(test::wait_until([&] { return (window = run.main_window()) && window->viewable; }, 20s))
        << run.diagnostics();
    const auto node = server_child(shell->pid());
    ASSERT_TRUE(node.has_value());

    ASSERT_EQ(::kill(*node, SIGKILL), 0);
    ASSERT_TRUE(test::wait_until(
        [&] { return count_of(run.startup_log(), "\nserver exited: signal: 9\n") == 1; }, 20s))
        << run.diagnostics();

    // The button fills the middle of the shell's page; the dead server's
    // page has nothing there. A click before the page is in place does
    // nothing, so the click is repeated until the program ends.
    ASSERT_TRUE(test::wait_until(
        [&] {
            (void)test::click_in_window(run.display(), window->id, 700, 450);
            return shell->wait_for_exit(1s).has_value();
        },
        30s))
        << run.diagnostics();
    EXPECT_EQ(shell->wait_for_exit(1s), 0);

    // The new instance outlives the old one, so it was adopted by this process.
    std::optional<pid_t> restarted;
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (pid_t pid : test::child_pids(::getpid())) {
                const auto exe = sys::proc::executable(pid);
                if (exe && *exe == run.bundle().exe) restarted = pid;
            }
            return restarted.has_value();
        },
        30s))
        << run.diagnostics();
    test::ReapGuard second(*restarted);
    ASSERT_TRUE(test::wait_until([&] { return count_of(run.fixture_log(), "request GET /loaded") == 2; }, 60s))
        << run.diagnostics();
    EXPECT_EQ(count_of(run.startup_log(), std::string(kBootLine) + "\n"), 2u) << run.startup_log();
    EXPECT_EQ(run.server_pids().size(), 2u) << run.diagnostics();

    ASSERT_TRUE(test::wait_until([&] { return run.close_main_window(); }, 10s));
    const auto status = second.wait_for_exit(30s);
    ASSERT_TRUE(status.has_value()) << run.diagnostics();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_EQ(count_of(run.startup_log(), "server exited:"), 1u) << run.startup_log();
}

// The shell's children that run the given program of the web engine.
std::vector<pid_t> engine_children(pid_t shell, std::string_view program) {
    std::vector<pid_t> found;
    for (pid_t pid : test::child_pids(shell)) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == program) found.push_back(pid);
    }
    return found;
}

TEST(ShellRun, TheWebEngineStartsWhileTheServerDoesYetNothingShowsBeforeItAnswers) {
    ProgramRun run;
    const auto shell = run.launch(test::Launch().env({{"FIXTURE_START_DELAY_MS", "6000"}}));

    std::vector<pid_t> early;
    ASSERT_TRUE(test::wait_until([&] { return !(early = engine_children(shell->pid(), "WebKitWebProcess")).empty(); },
                                 5s))
        << run.diagnostics();
    // Still before the server listens: no window, no request.
    EXPECT_EQ(run.fixture_log().find("listening"), std::string::npos) << "the check came too late; slow machine?";
    EXPECT_FALSE(run.main_window().has_value());
    EXPECT_EQ(run.fixture_log().find("request"), std::string::npos);
    EXPECT_FALSE(engine_children(shell->pid(), "WebKitNetworkProcess").empty());

    ASSERT_TRUE(test::wait_until([&] { return page_loaded(run); }, 60s)) << run.diagnostics();
    // The page went to the web process started ahead, not to a new one.
    EXPECT_EQ(engine_children(shell->pid(), "WebKitWebProcess"), early);
    // The window is mapped as its page begins to arrive, and the X server
    // may show it after the page's own first requests: wait for it, as the
    // other window tests do.
    ASSERT_TRUE(test::wait_until([&] { return run.close_main_window(); }, 10s));
    EXPECT_EQ(shell->wait_for_exit(20s), 0);
}

TEST(ShellRun, AFifoPlantedAtTheLogPathDoesNotStopTheStart) {
    // Anyone can make a FIFO under the log's fixed name in a shared temporary
    // folder; a program that waited for a reader would never open its window.
    ProgramRun run;
    const auto log = run.startup_log_path();
    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    const auto shell = run.launch();

    ASSERT_TRUE(test::wait_until([&] { return page_loaded(run); }, 60s)) << run.fixture_log();
    EXPECT_TRUE(fs::is_fifo(log));
    ASSERT_TRUE(test::wait_until([&] { return run.main_window().has_value(); }, 10s));
    ASSERT_TRUE(test::wait_until([&] { return run.close_main_window(); }, 10s));
    EXPECT_EQ(shell->wait_for_exit(20s), 0);
}

TEST(ShellRun, NodeDoesNotOutliveAShellEndedBySignal) {
    // SIGTERM goes through the exit events; SIGKILL gives the shell no say,
    // so the server must die with it all the same.
    for (const int sig : {SIGTERM, SIGKILL}) {
        ProgramRun run;
        const auto shell = run.launch();
        ASSERT_TRUE(test::wait_until([&] { return page_loaded(run); }, 60s)) << run.diagnostics();
        const auto node = server_child(shell->pid());
        ASSERT_TRUE(node.has_value());

        shell->send_signal(sig);
        EXPECT_EQ(shell->wait_for_exit(20s), 128 + sig);
        EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(*node); }, 10s)) << "signal " << sig;
    }
}

TEST(ShellRun, SetupFailuresAreLoggedAndEndTheProcessWithoutAWindow) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        c.damage(run.bundle());
        const auto shell = run.launch(test::Launch().env(c.extra).capture_output());
        EXPECT_EQ(shell->wait_for_exit(30s), 1) << run.diagnostics();
        const auto log = run.startup_lines();
        ASSERT_GE(log.size(), 3u) << run.startup_log();
        EXPECT_EQ(log.front(), kBootLine);
        EXPECT_TRUE(log.back().starts_with(c.expected_prefix)) << log.back();
        EXPECT_FALSE(run.main_window().has_value());
    }
}

TEST(ShellRun, AWebEngineThatCannotBeLoadedFailsTheWindowAndStopsTheServer) {
    // The web engine is a module beside the executable, loaded while the
    // server starts; the window is the first thing that needs it.
    struct Case {
        const char* name;
        std::function<void(const fs::path& module)> damage;
        std::string reason;  // after "{module path}: "; empty: whatever the loader says
    };
    const Case cases[] = {
        {"missing", [](const fs::path& module) { fs::remove(module); },
         "cannot open shared object file: No such file or directory"},
        {"not a library", [](const fs::path& module) { test::write_file(module, "not a shared object\n"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        const fs::path module = run.bundle().dir / shell::gtk::kWebEngineModule;
        ASSERT_TRUE(fs::exists(module)) << "the staged bundle carries the module";
        c.damage(module);
        const auto shell = run.launch();
        EXPECT_EQ(shell->wait_for_exit(30s), 1);

        const auto log = run.startup_lines();
        ASSERT_EQ(log.size(), 5u) << run.startup_log();
        EXPECT_TRUE(log[3].starts_with("start_server: selected_port=50")) << log[3];
        const std::string prefix =
            "setup error at create_main_window: Failed to create main window: " + module.string() + ": ";
        EXPECT_TRUE(log[4].starts_with(prefix)) << log[4];
        if (!c.reason.empty()) {
            EXPECT_EQ(log[4], prefix + c.reason);
        }
        EXPECT_GT(log[4].size(), prefix.size()) << "the loader's reason is given";
        EXPECT_FALSE(run.main_window().has_value());

        // The server had started and answered, and went with the program.
        const auto pids = run.fixture_lines("pid ");
        ASSERT_EQ(pids.size(), 1u) << run.fixture_log();
        const pid_t node = static_cast<pid_t>(std::stol(pids[0]));
        EXPECT_FALSE(test::process_alive(node));
    }
}

TEST(ShellRun, BuildFailureIsLoggedAndReportedWithTheLogPath) {
    ProgramRun run(ProgramRun::Display::None);
    // No display at all.
    const auto shell = run.launch(test::Launch().unset({"DISPLAY", "WAYLAND_DISPLAY"}).capture_output());
    EXPECT_EQ(shell->wait_for_exit(30s), 0);

    const auto log = run.startup_lines();
    ASSERT_EQ(log.size(), 2u) << run.startup_log();
    EXPECT_EQ(log[0], kBootLine);
    const std::string error = "Failed to initialize GTK: cannot open display (DISPLAY is not set)";
    EXPECT_EQ(log[1], "build error: " + error);
    EXPECT_NE(read_file(run.output_path())
                  .find("Fennic failed to start\nApplication initialization failed: " + error +
                        "\n\nPlease send this log file to the developer: " + run.startup_log_path().string()),
              std::string::npos)
        << read_file(run.output_path());
    EXPECT_FALSE(fs::exists(run.fixture_log_path())) << "no server may start after a build failure";
}

TEST(ShellRun, ServesTheRealNextDemoApplication) {
    const fs::path standalone = fs::path(FENNIC_SOURCE_DIR) / "web/demo/.next/standalone";
    ASSERT_TRUE(fs::exists(standalone / "server.js") && fs::is_directory(standalone / ".next/static"))
        << "build the demo first: scripts/build-demo.sh";
    ProgramRun run(ProgramRun::Display::Own, standalone);
    const fs::path loaded = run / "demo-loaded.log";
    const auto shell = run.launch(test::Launch().env({{"FENNIC_DEMO_LOAD_LOG", loaded.string()}}));

    ASSERT_TRUE(test::wait_until([&] { return read_file(loaded).starts_with("loaded "); }, 90s))
        << run.startup_log();
    const auto node = server_child(shell->pid());
    ASSERT_TRUE(node.has_value());
    ASSERT_TRUE(test::wait_until([&] { return run.close_main_window(); }, 10s));
    EXPECT_EQ(shell->wait_for_exit(20s), 0);
    EXPECT_FALSE(test::process_alive(*node));
}

}  // namespace
}  // namespace fennic
