// The real program's main window opens where the user left it, under a real
// window manager (openbox) on the test's own X display: the first start at
// 1400 by 900 where the system puts it; later starts at the size, position
// and maximised state of the last close; and a remembered state that no
// longer fits the screen, or that cannot be read, is not taken as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "support/linux/program_run.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::ProgramRun;

bool page_loaded(const ProgramRun& run, std::size_t starts) {
    const std::string log = run.fixture_log();
    std::size_t count = 0;
    for (auto at = log.find("request GET /loaded"); at != std::string::npos; at = log.find("request GET /loaded", at + 1)) {
        ++count;
    }
    return count >= starts;
}

class WindowGeometryEndToEnd : public ::testing::Test {
protected:
    fs::path state_file() const { return run_.data_home() / "com.fennic.moxtel" / "window-state.json"; }

    // Starts the program (its `starts`-th start) and waits for its window.
    test::X11Window start(std::size_t starts) {
        shell_ = run_.launch();
        EXPECT_TRUE(test::wait_until([&] { return page_loaded(run_, starts); }, 60s)) << run_.diagnostics();
        std::optional<test::X11Window> window;
        EXPECT_TRUE(test::wait_until([&] { return (window = run_.main_window()) && window->viewable; }, 20s))
            << run_.diagnostics();
        return window.value_or(test::X11Window{});
    }

    void close(const test::X11Window& window) {
        ASSERT_TRUE(test::request_close(run_.display(), window.id));
        EXPECT_EQ(shell_->wait_for_exit(20s), 0) << run_.diagnostics();
    }

    ProgramRun run_;
    test::WindowManager wm_{run_.display()};
    std::unique_ptr<test::ChildProcess> shell_;
};

TEST_F(WindowGeometryEndToEnd, ALaterStartRestoresTheSizeAndPlaceOfTheLastClose) {
    auto window = start(1);
    EXPECT_EQ(window.width, 1400);
    EXPECT_EQ(window.height, 900);
    close(window);
    ASSERT_TRUE(fs::exists(state_file()));

    window = start(2);
    EXPECT_EQ(window.width, 1400);
    EXPECT_EQ(window.height, 900);
    // The user moves and resizes it, then closes it.
    ASSERT_TRUE(test::move_resize(run_.display(), window.id, 230, 170, 1000, 640));
    ASSERT_TRUE(test::wait_until(
        [&] {
            const auto now = test::window_by_id(run_.display(), window.id);
            return now && now->width == 1000 && now->height == 640 && now->x != window.x;
        },
        10s));
    const auto moved = *test::window_by_id(run_.display(), window.id);
    close(moved);
    const auto saved = json::parse(test::read_file(state_file()));
    EXPECT_EQ(saved["width"], 1000) << saved.dump();
    EXPECT_EQ(saved["height"], 640) << saved.dump();
    EXPECT_EQ(saved["maximized"], false) << saved.dump();

    window = start(3);
    EXPECT_EQ(window.width, 1000);
    EXPECT_EQ(window.height, 640);
    EXPECT_EQ(window.x, moved.x);
    EXPECT_EQ(window.y, moved.y);
    close(window);
}

TEST_F(WindowGeometryEndToEnd, ARememberedStateThatDoesNotFitIsNotTakenAsItIs) {
    const auto screen = test::screen_size(run_.display());
    ASSERT_TRUE(screen.has_value());
    const auto [screen_width, screen_height] = *screen;
    fs::create_directories(state_file().parent_path());

    // Off every monitor: the remembered size, centred on the screen (its
    // frame's title bar and borders aside).
    test::write_file(state_file(), R"({"x":6000,"y":-4000,"width":900,"height":600,"maximized":false})");
    auto window = start(1);
    EXPECT_EQ(window.width, 900);
    EXPECT_EQ(window.height, 600);
    EXPECT_NEAR(window.x + window.width / 2, screen_width / 2, 20) << window.x;
    EXPECT_NEAR(window.y + window.height / 2, screen_height / 2, 40) << window.y;
    EXPECT_FALSE(test::maximized(run_.display(), window.id));
    close(window);

    // Garbled: the first start's size again.
    test::write_file(state_file(), "{\"x\":10,\"y\":");
    window = start(2);
    EXPECT_EQ(window.width, 1400);
    EXPECT_EQ(window.height, 900);
    close(window);

    // Maximised when it was closed: maximised again.
    test::write_file(state_file(), R"({"x":40,"y":40,"width":900,"height":600,"maximized":true})");
    window = start(3);
    EXPECT_TRUE(test::wait_until([&] { return test::maximized(run_.display(), window.id); }, 10s));
    close(window);
    const auto saved = json::parse(test::read_file(state_file()));
    // What it goes back to when unmaximised is kept.
    EXPECT_EQ(saved["maximized"], true) << saved.dump();
    EXPECT_EQ(saved["width"], 900) << saved.dump();
    EXPECT_EQ(saved["height"], 600) << saved.dump();
}

}  // namespace
}  // namespace fennic
