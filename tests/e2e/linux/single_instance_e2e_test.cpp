// The real executable twice on one display: a second launch hands over to
// the first and ends, and the first brings its window to the front.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/linux/program_run.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kBootLine;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The shared objects the dynamic loader mapped into one process, by file
// name, from what LD_DEBUG=files wrote to `output`.{pid}: every object it
// made a link map for, whether the executable needs it or it was opened
// later (dlopen).
std::set<std::string> objects_loaded(const fs::path& output, pid_t pid) {
    std::set<std::string> objects;
    const std::string marker = "generating link map";
    for (const auto& line : test::lines_of(test::read_file(output.string() + "." + std::to_string(pid)))) {
        const auto file = line.find("file=");
        if (file == std::string::npos || line.find(marker) == std::string::npos) continue;
        const auto end = line.find(" [", file);
        objects.insert(fs::path(line.substr(file + 5, end - file - 5)).filename().string());
    }
    return objects;
}

class SingleInstanceEndToEnd : public ::testing::Test {
protected:
    // The runtime folder must belong to its user alone, as the XDG rules ask, and
    // create_directories leaves the mode to the umask; this sets exactly 0700.
    SingleInstanceEndToEnd() {
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
    }

    // A launch of the program from a working folder of the test's choosing,
    // with a runtime folder of this test's (where the single instance lives).
    std::unique_ptr<test::ChildProcess> launch(const std::vector<std::string>& args = {}, const fs::path& cwd = "/") {
        return run_.launch(test::Launch()
                               .env({{"XDG_RUNTIME_DIR", runtime_.string()}, {"FIXTURE_START_PAGE", "/pages/focus.html"}})
                               .args(args)
                               .cwd(cwd));
    }

    std::size_t count_lines(const std::string& prefix) const {
        const auto lines = run_.startup_lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    std::size_t servers_started() const { return run_.fixture_lines("listening ").size(); }

    // Starts the first instance and waits until its page listens.
    std::unique_ptr<test::ChildProcess> start_first() {
        auto first = launch();
        // EXPECT and not ASSERT, because a fatal assertion can't return from a function that has a
        // result; after a timeout the caller still gets the process.
        EXPECT_TRUE(test::wait_until([&] { return run_.reported("listening"); }, 60s)) << run_.diagnostics();
        return first;
    }

    // Minimises the main window, then a second launch must bring it back,
    // viewable and active, and tell the page.
    void expect_a_second_launch_to_bring_back(const test::X11Window& window) {
        ASSERT_TRUE(test::iconify(run_.display(), window.id));
        ASSERT_TRUE(test::wait_until([&] { return !test::window_by_id(run_.display(), window.id)->viewable; }, 10s));

        auto second = launch();
        EXPECT_EQ(second->wait_for_exit(20s), 0);
        EXPECT_TRUE(test::wait_until([&] { return test::window_by_id(run_.display(), window.id)->viewable; }, 10s));
        EXPECT_TRUE(test::wait_until([&] { return test::active_window(run_.display()) == window.id; }, 10s))
            << "the window was not made the active one";
        EXPECT_TRUE(test::wait_until([&] { return run_.reported("focus-1"); }, 10s)) << run_.diagnostics();
    }

    // Declared before runtime_, whose initialiser uses it; both are ready when the constructor
    // body makes the folder.
    test::ProgramRun run_;
    fs::path runtime_ = run_ / "runtime";
};

TEST_F(SingleInstanceEndToEnd, ASecondLaunchHandsOverAndTheFirstTellsItsPage) {
    auto first = start_first();
    // Taken once the page listens, so that the first instance's own start lines are already in it
    // and later lines can be put down to the hand-over.
    const auto before = run_.startup_lines();
    // The apostrophe and the blank would show any quoting mistake on the folder's way to the first
    // instance.
    const fs::path cwd = run_ / "second's folder";
    fs::create_directories(cwd);

    // Three arguments go in, but the log line below lists four after the program's path, since
    // "a|b" comes out as "a" and "b".
    auto second = launch({"--open", "a|b", "with blank"}, cwd);
    EXPECT_EQ(second->wait_for_exit(20s), 0) << run_.diagnostics();

    // The second launch may end before the page has heard of it, so its exit code alone doesn't
    // show that the event arrived.
    ASSERT_TRUE(test::wait_until([&] { return run_.reported("focus-1"); }, 20s)) << run_.diagnostics();
    const auto focus = run_.report("focus-1")->at("value");
    EXPECT_EQ(focus["event"], "fennic-single-instance-focus");
    EXPECT_TRUE(focus["hasPayload"].get<bool>() && focus["payload"].is_null()) << focus.dump();

    // The second launch wrote its boot line and nothing else; the first
    // logged the hand-over with the bar-split arguments.
    const auto after = run_.startup_lines();
    ASSERT_EQ(after.size(), before.size() + 2) << run_.diagnostics();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after[before.size()], kBootLine);
    EXPECT_EQ(after[before.size() + 1], "single-instance: focusing existing window; cwd=" + cwd.string() +
                                            "; args=[\"" + run_.bundle().exe.string() +
                                            "\", \"--open\", \"a\", \"b\", \"with blank\"]");
    EXPECT_EQ(servers_started(), 1u) << "a second server was started";
    EXPECT_TRUE(test::process_alive(first->pid()));
}

// A launch that finds the program running hands over having loaded nothing
// but the C and C++ runtimes: the window shell, the web engine and all they
// pull in are modules that only a running instance opens. The loader's own
// record of each process tells, with no timing involved; the first launch's
// record, which must show those modules, shows that the record sees what a
// process opens as it runs.
TEST_F(SingleInstanceEndToEnd, ASecondLaunchLoadsOnlyTheRuntimeLibraries) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime is one more library";
    const fs::path records = run_ / "loader";
    fs::create_directories(records);
    const auto traced = [&](const std::string& name) {
        return test::EnvList{{"XDG_RUNTIME_DIR", runtime_.string()},
                             {"FIXTURE_START_PAGE", "/pages/focus.html"},
                             {"LD_DEBUG", "files"},
                             {"LD_DEBUG_OUTPUT", (records / name).string()}};
    };
    auto first = run_.launch(test::Launch().env(traced("first")));
    ASSERT_TRUE(test::wait_until([&] { return run_.reported("listening"); }, 60s)) << run_.diagnostics();
    auto second = run_.launch(test::Launch().env(traced("second")));
    ASSERT_EQ(second->wait_for_exit(20s), 0) << run_.diagnostics();
    ASSERT_TRUE(test::wait_until([&] { return run_.reported("focus-1"); }, 20s)) << run_.diagnostics();

    EXPECT_EQ(objects_loaded(records / "second", second->pid()),
              (std::set<std::string>{"libc.so.6", "libgcc_s.so.1", "libm.so.6", "libstdc++.so.6"}));
    const auto first_loaded = objects_loaded(records / "first", first->pid());
    EXPECT_EQ(first_loaded.count("fennic-app.so"), 1u);
    EXPECT_EQ(first_loaded.count("fennic-webkit.so"), 1u);
    EXPECT_GT(first_loaded.size(), 20u) << "the running instance maps the toolkit and the engine";
}

// A long command line still hands over: one longer than a hand-over may be
// is sent cut to the limit, and the running instance raises its window and
// logs a bounded line, as for any other second launch.
TEST_F(SingleInstanceEndToEnd, ALongCommandLineStillHandsOverAndIsLoggedCut) {
    struct Case {
        const char* name;
        int args;  // of 112,500 bytes each (Linux takes at most 128 KiB in one)
    };
    const Case cases[] = {
        {"900 KB, within the hand-over limit", 8},
        {"1.1 MB, over the hand-over limit", 10},
    };
    auto first = start_first();
    int focused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = run_.startup_lines();
        const std::vector<std::string> args(static_cast<std::size_t>(c.args), std::string(112500, 'x'));
        auto second = launch(args);
        EXPECT_EQ(second->wait_for_exit(20s), 0) << run_.diagnostics();
        const std::string focus = "focus-" + std::to_string(++focused);
        EXPECT_TRUE(test::wait_until([&] { return run_.reported(focus); }, 20s)) << run_.diagnostics();

        const auto after = run_.startup_lines();
        ASSERT_EQ(after.size(), before.size() + 2) << run_.diagnostics();
        EXPECT_EQ(after[before.size()], kBootLine);
        const std::string shown = "[\"" + run_.bundle().exe.string() + "\", \"" + std::string(4096, 'x');
        EXPECT_EQ(after[before.size() + 1], "single-instance: focusing existing window; cwd=/; args=" +
                                                shown.substr(0, 4096) + "\xE2\x80\xA6 (cut)");
    }
    EXPECT_EQ(servers_started(), 1u);
    EXPECT_TRUE(test::process_alive(first->pid()));
}

TEST_F(SingleInstanceEndToEnd, AMinimisedWindowComesBackToTheFront) {
    test::WindowManager wm(run_.display());
    auto first = start_first();
    std::optional<test::X11Window> window;
    ASSERT_TRUE(test::wait_until([&] { return (window = run_.main_window()).has_value(); }, 10s));

    expect_a_second_launch_to_bring_back(*window);
}

// A window that opened where it was left (here maximised, as it was last
// closed) comes back from the task bar maximised and active all the same.
TEST_F(SingleInstanceEndToEnd, AWindowRestoredMaximisedComesBackToTheFront) {
    test::WindowManager wm(run_.display());
    const fs::path state = run_.data_home() / "com.fennic.moxtel" / "window-state.json";
    fs::create_directories(state.parent_path());
    test::write_file(state, R"({"x":40,"y":40,"width":900,"height":600,"maximized":true})");
    auto first = start_first();
    std::optional<test::X11Window> window;
    ASSERT_TRUE(test::wait_until([&] { return (window = run_.main_window()).has_value(); }, 10s));
    ASSERT_TRUE(test::wait_until([&] { return test::maximized(run_.display(), window->id); }, 10s));

    expect_a_second_launch_to_bring_back(*window);
    EXPECT_TRUE(test::maximized(run_.display(), window->id));
}

TEST_F(SingleInstanceEndToEnd, TwentyLaunchesAtOnceAllHandOver) {
    auto first = start_first();
    std::vector<std::unique_ptr<test::ChildProcess>> launches;
    // No launch is waited for inside this loop, so the hand-overs can overlap.
    for (int i = 0; i < 20; ++i) launches.push_back(launch({"launch-" + std::to_string(i)}));
    for (auto& l : launches) EXPECT_EQ(l->wait_for_exit(60s), 0) << run_.diagnostics();
    for (auto& l : launches) EXPECT_FALSE(test::process_alive(l->pid()));

    EXPECT_EQ(count_lines("single-instance: focusing existing window; "), 20u) << run_.diagnostics();
    // One boot line from the first instance and twenty from the launches.
    EXPECT_EQ(count_lines(kBootLine), 21u);
    for (int i = 0; i < 20; ++i) {
        // The quotes and the bracket make the match exact: "launch-1"] doesn't match the line that
        // ends with "launch-10"].
        const std::string arg = "\"launch-" + std::to_string(i) + "\"]";
        const auto lines = run_.startup_lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(arg); }), 1)
            << arg;
    }
    EXPECT_TRUE(test::wait_until([&] { return run_.reported("focus-20"); }, 20s)) << run_.diagnostics();
    EXPECT_EQ(servers_started(), 1u);
}

TEST_F(SingleInstanceEndToEnd, AfterTheFirstWasKilledTheNextLaunchStartsNormally) {
    auto first = start_first();
    // SIGKILL can't be caught, so the first instance has no chance to give up its single-instance
    // claim itself. The status expected is 128 + 9 = 137.
    first->send_signal(SIGKILL);
    ASSERT_EQ(first->wait_for_exit(10s), 128 + SIGKILL);
    auto next = launch();
    // The killed instance's "listening" line stays in the log, so a count of two means that the
    // new launch started its own server.
    ASSERT_TRUE(test::wait_until([&] { return servers_started() == 2; }, 60s)) << run_.diagnostics();
    ASSERT_TRUE(test::wait_until(
        [&] {
            auto window = run_.main_window();
            return window && window->viewable;
        },
        60s))
        << run_.diagnostics();
    EXPECT_TRUE(test::process_alive(next->pid()));
    // The short prefix covers any single-instance line, not just the one about focusing.
    EXPECT_EQ(count_lines("single-instance: "), 0u) << run_.diagnostics();
}

}  // namespace
}  // namespace fennic
