// The single-instance extension on Windows, with the real mutex and hand-over
// window: this test process is the running instance, a probe process is the
// later launch, and the hand-over lands in the startup log and the window.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "support/win32/child_process.h"
#include "sys/handover_text.h"
#include "sys/win32/wide_text.h"

namespace fennic::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sys::win32::to_utf8;
using sys::win32::to_wide;

class RecordingWindow : public shell::Window {
public:
    explicit RecordingWindow(std::vector<std::string>& steps) : steps_(steps) {}
    const std::string& label() const override { return label_; }
    Result<void> unminimize() override { return step("unminimize"); }
    Result<void> show() override { return step("show"); }
    Result<void> set_focus() override { return step("set_focus"); }

private:
    Result<void> step(const std::string& name) {
        steps_.push_back(name);
        return {};
    }
    std::string label_ = "main";
    std::vector<std::string>& steps_;
};

// Doubles backslashes, as the log writes them inside an argument.
std::string doubled(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return test::wait_until(
        [&] {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            return condition();
        },
        limit);
}

class SingleInstanceGuardWindows : public ::testing::Test {
protected:
    std::string log() const {
        const fs::path path = tmp_ / "fennic-moxtel-startup.log";
        return fs::exists(path) ? test::read_file(path) : std::string();
    }
    static fs::path probe() { return test::test_program_dir() / "fennic_instance_probe.exe"; }
    // A later launch of the probe with these arguments after the instance's
    // id, from `cwd`: it hands over and ends with status 0.
    void expect_a_later_launch_to_hand_over(std::vector<std::string> args, const fs::path& cwd) {
        args.insert(args.begin(), id_);
        test::Win32Child later(probe(), args, cwd, tmp_ / "later.out");
        ASSERT_TRUE(later.started());
        EXPECT_TRUE(pump_until([&] { return later.wait_for_exit(0ms).has_value(); }, 20s));
        EXPECT_EQ(later.wait_for_exit(0ms), 0u);
        EXPECT_EQ(test::read_file(tmp_ / "later.out"), "claiming\nhanded-over\n");
    }
    const std::string id_ = "org.test.guard." + std::to_string(::GetCurrentProcessId());
    test::TempDir tmp_;
    // The startup log goes to the temporary folder, which Windows takes from TMP.
    test::ScopedEnv tmp_env_{"TMP", to_utf8(tmp_.path().wstring()).c_str()};
};

TEST_F(SingleInstanceGuardWindows, ALaterLaunchIsLoggedAndBringsTheMainWindowForward) {
    std::vector<std::string> steps;
    test::FakeApp app;
    app.main = std::make_unique<RecordingWindow>(steps);
    shell::Extension guard = single_instance_guard(id_);
    auto step = guard.on_build(app);
    ASSERT_TRUE(step) << step.error();
    EXPECT_FALSE(step->end_launch_with.has_value());

    const fs::path cwd = tmp_ / "launched from";
    fs::create_directories(cwd);
    expect_a_later_launch_to_hand_over({"C:\\some folder\\file.txt", "x|y"}, cwd);

    EXPECT_EQ(log(), "single-instance: focusing existing window; cwd=" + to_utf8(cwd.wstring()) + "; args=[\"" +
                         doubled(to_utf8(probe().wstring())) + "\", \"" + id_ +
                         "\", \"C:\\\\some folder\\\\file.txt\", \"x\", \"y\"]\n");
    EXPECT_EQ(steps, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].event, "fennic-single-instance-focus");
    EXPECT_TRUE(app.emitted[0].payload.is_null());

    // The exit event lets go: the window is gone and the next launch runs.
    guard.on_event(app, shell::RunEvent::Exit);
    const auto names = sys::instance_names(id_);
    EXPECT_EQ(::FindWindowW(to_wide(names.window_class).c_str(), to_wide(names.window_title).c_str()), nullptr);
    test::FakeApp next_app;
    shell::Extension next = single_instance_guard(id_);
    auto next_step = next.on_build(next_app);
    ASSERT_TRUE(next_step) << next_step.error();
    EXPECT_FALSE(next_step->end_launch_with.has_value());
    next.on_event(next_app, shell::RunEvent::Exit);
}

// Windows takes command lines of up to 32,767 characters, which fit a
// hand-over whole; the running instance still logs only the first few
// kilobytes of them, marked where cut, and comes to the front as for any
// other launch.
TEST_F(SingleInstanceGuardWindows, ALongCommandLineIsHandedOverWholeAndLoggedCut) {
    std::vector<std::string> steps;
    test::FakeApp app;
    app.main = std::make_unique<RecordingWindow>(steps);
    shell::Extension guard = single_instance_guard(id_);
    auto step = guard.on_build(app);
    ASSERT_TRUE(step) << step.error();

    const std::string long_arg(30000, 'x');
    expect_a_later_launch_to_hand_over({long_arg}, tmp_.path());

    const std::string args = "[\"" + doubled(to_utf8(probe().wstring())) + "\", \"" + id_ + "\", \"" + long_arg + "\"]";
    ASSERT_GT(args.size(), kMaxLoggedHandOverBytes);
    EXPECT_EQ(log(), "single-instance: focusing existing window; cwd=" + to_utf8(tmp_.path().wstring()) +
                         "; args=" + args.substr(0, kMaxLoggedHandOverBytes) + kCutMark + "\n");
    EXPECT_EQ(steps, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    EXPECT_EQ(app.emitted.size(), 1u);
    guard.on_event(app, shell::RunEvent::Exit);
}

TEST_F(SingleInstanceGuardWindows, ALaunchThatFindsARunningInstanceEndsWithStatusZero) {
    test::Win32Child running(probe(), {id_}, tmp_.path(), tmp_ / "running.out");
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(tmp_ / "running.out") == "claiming\nrunning\n"; }, 20s));

    test::FakeApp app;
    shell::Extension guard = single_instance_guard(id_);
    auto step = guard.on_build(app);
    ASSERT_TRUE(step) << step.error();
    EXPECT_EQ(step->end_launch_with, 0);
    // The later launch logs nothing of its own; the running one has the line.
    EXPECT_EQ(log(), "");
    ASSERT_TRUE(::PostThreadMessageW(running.main_thread_id(), WM_QUIT, 0, 0));
    EXPECT_EQ(running.wait_for_exit(20s), 0u);
}

}  // namespace
}  // namespace fennic::app
