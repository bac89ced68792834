#include "app/single_instance.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace fennic::app {
namespace {

using namespace std::string_literals;

TEST(SingleInstanceArgs, AreWrittenAsAQuotedEscapedList) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const Case cases[] = {
        {{}, "[]"},
        {{""}, R"([""])"},
        {{"C:\\Program Files\\Fennic\\fennic.exe", "--x"}, R"(["C:\\Program Files\\Fennic\\fennic.exe", "--x"])"},
        {{"say \"hi\""}, R"(["say \"hi\""])"},
        {{"a\tb\rc\nd"}, R"(["a\tb\rc\nd"])"},
        {{"nul\0here"s}, R"(["nul\0here"])"},
        {{"\x1b[0m\x7f\x01"}, R"(["\u{1b}[0m\u{7f}\u{1}"])"},
        {{"\xC2\x85next line", "soft\xC2\xADhyphen", "zero\xE2\x80\x8Bwidth", "line\xE2\x80\xA8sep"},
         R"(["\u{85}next line", "soft\u{ad}hyphen", "zero\u{200b}width", "line\u{2028}sep"])"},
        {{"jörg", "日本語", "emoji 😀", "a b"}, R"(["jörg", "日本語", "emoji 😀", "a b"])"},
        {{"a|b"}, R"(["a|b"])"},
        {{"bad \xff byte"}, "[\"bad \xEF\xBF\xBD byte\"]"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_args_for_log(c.args), c.shown) << c.shown;
}

// A window that records the steps asked of it and can fail any of them.
class StepWindow : public shell::Window {
public:
    explicit StepWindow(std::vector<std::string>& steps, bool fail) : steps_(steps), fail_(fail) {}
    const std::string& label() const override { return label_; }
    Result<void> unminimize() override { return step("unminimize"); }
    Result<void> show() override { return step("show"); }
    Result<void> set_focus() override { return step("set_focus"); }

private:
    Result<void> step(const std::string& name) {
        // Recorded before the failure is returned, so a failed step still counts as tried.
        steps_.push_back(name);
        if (fail_) return make_error(name + " failed");
        return {};
    }
    std::string label_ = "main";
    // Belongs to the test and must outlive the window, so `steps` is declared before the
    // application that owns it.
    std::vector<std::string>& steps_;
    bool fail_;
};

class OnSecondInstance : public ::testing::Test {
protected:
    std::string log() const { return test::read_file(tmp_ / "fennic-moxtel-startup.log"); }
    test::TempDir tmp_;
    // The log goes to the temporary folder: TMPDIR names it on Linux, TMP on
    // Windows.
    test::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string().c_str()};
    test::ScopedEnv tmp_env_{"TMP", tmp_.path().string().c_str()};
};

TEST_F(OnSecondInstance, LogsThenRestoresShowsFocusesAndTellsEveryListener) {
    for (const bool failing : {false, true}) {
        std::vector<std::string> steps;
        test::FakeApp app;
        // In the second round all three steps fail, yet the event must still be sent.
        app.main = std::make_unique<StepWindow>(steps, failing);
        on_second_instance(app, {"/opt/fennic/fennic", "a\\b"}, "/home/u");
        // Each step is tried even when the one before it failed.
        EXPECT_EQ(steps, (std::vector<std::string>{"unminimize", "show", "set_focus"})) << failing;
        ASSERT_EQ(app.emitted.size(), 1u);
        EXPECT_EQ(app.emitted[0].target, "");
        EXPECT_EQ(app.emitted[0].event, "fennic-single-instance-focus");
        EXPECT_TRUE(app.emitted[0].payload.is_null());
    }
    const std::string line =
        R"(single-instance: focusing existing window; cwd=/home/u; args=["/opt/fennic/fennic", "a\\b"])"
        "\n";
    // Both rounds append to the same file, and failed window steps add no line of their own.
    EXPECT_EQ(log(), line + line);
}

// A hand-over may be a mebibyte; its log line shows the first few
// kilobytes of the folder and of the arguments, cut at a character and
// marked, and the window is raised all the same.
TEST_F(OnSecondInstance, ALongHandOverIsLoggedCutAndStillRaisesTheWindow) {
    std::vector<std::string> steps;
    test::FakeApp app;
    app.main = std::make_unique<StepWindow>(steps, false);
    // 900 KB of arguments; the 4096th byte of the list falls inside an "é".
    const std::vector<std::string> args = {"/opt/fennic/fennic", std::string(4096 - 25, 'a') + "\xC3\xA9",
                                           std::string(900 * 1000, 'b')};
    const std::string cwd = "/home/" + std::string(5000, 'c');
    on_second_instance(app, args, cwd);

    EXPECT_EQ(steps, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    EXPECT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(log(), "single-instance: focusing existing window; cwd=" + cwd.substr(0, 4096) +
                         "\xE2\x80\xA6 (cut); args=[\"/opt/fennic/fennic\", \"" + std::string(4096 - 25, 'a') +
                         "\xE2\x80\xA6 (cut)\n");
}

// app.main stays unset: no event is sent, but the launch is logged even with an empty folder and
// no arguments.
TEST_F(OnSecondInstance, WithoutAMainWindowOnlyLogs) {
    test::FakeApp app;
    on_second_instance(app, {}, "");
    EXPECT_TRUE(app.emitted.empty());
    EXPECT_EQ(log(), "single-instance: focusing existing window; cwd=; args=[]\n");
}

}  // namespace
}  // namespace fennic::app
