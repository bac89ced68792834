// The real executable twice on one display: a second launch hands over to
// the first and ends, and the first brings its window to the front.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/x11_windows.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::read_file;

// Runs the program repeatedly on one display with one runtime folder, and checks that later
// launches pass their arguments to the running instance and end. Each launch goes through env(),
// which points them all at the same startup log and server log; the helpers read those files
// afresh at each call and turn them into lines, counts and page reports. Tests begin with
// start_first, which waits for the page's "listening" report so that no focus event comes too
// early. After that they poll, because the page may report later than the second process ends.
constexpr const char* kBoot = "================ app boot ================";
const fs::path kPages = fs::path(FENNIC_TEST_FIXTURES) / "server" / "pages";

// The newline at the end of the text gives no extra empty line: "a\nb\n" is two lines. The tests
// count and index lines, so this matters.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SingleInstanceEndToEnd : public ::testing::Test {
protected:
    SingleInstanceEndToEnd() {
        fs::create_directories(runtime_);
        // Sets the mode to exactly 0700, whatever the umask left, since a runtime folder must be
        // open to its owner only.
        fs::permissions(runtime_, fs::perms::owner_all);
    }

    // Shared by all launches of a test. XDG_RUNTIME_DIR must be the same for each of them, or a
    // second launch would not find the first.
    test::EnvList env() const {
        return {{"DISPLAY", x_.display()},
                {"TMPDIR", tmp_.path().string()},
                {"XDG_RUNTIME_DIR", runtime_.string()},
                {"XDG_DATA_HOME", (tmp_ / "data").string()},
                {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
                {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                {"FIXTURE_LOG", (tmp_ / "fixture.log").string()},
                {"FIXTURE_PAGES", kPages.string()},
                {"FIXTURE_START_PAGE", "/pages/focus.html"}};
    }

    // A launch of the program from a working folder of the test's choosing.
    std::unique_ptr<test::ChildProcess> launch(const std::vector<std::string>& args = {}, const fs::path& cwd = "/") {
        // The word "sh" fills $0 and the folder is $1; shift drops the folder, so "$@" is the
        // program and its arguments, with blanks intact. exec puts the program in the shell's
        // place, so pid() and send_signal reach the program and not a shell around it. If cd
        // fails, nothing is started and the exit status isn't 0.
        std::vector<std::string> all{"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", cwd.string(), bundle_.exe.string()};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<test::ChildProcess>("/bin/sh", all, env());
    }

    std::vector<std::string> startup_log() const { return lines_of(read_file(tmp_ / "fennic-moxtel-startup.log")); }
    std::string fixture_log() const { return read_file(tmp_ / "fixture.log"); }
    std::string diagnostics() const {
        return "startup log:\n" + read_file(tmp_ / "fennic-moxtel-startup.log") + "\nfixture log:\n" + fixture_log();
    }
    // Maps each report's name to its whole object. A later report of the same name replaces the
    // earlier one, and one without a name is kept under the empty string.
    std::map<std::string, json> reports() const {
        std::map<std::string, json> found;
        for (const auto& line : lines_of(fixture_log())) {
            if (!line.starts_with("report ")) continue;
            // The 7 is the length of "report ". With exceptions off, a line that is only half
            // written gives a discarded value, which is no object and is skipped; the next poll
            // reads it again in full.
            const auto report = json::parse(line.substr(7), nullptr, false);
            if (report.is_object()) found[report.value("name", "")] = report;
        }
        return found;
    }
    std::size_t count_lines(const std::string& prefix) const {
        const auto lines = startup_log();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    std::size_t servers_started() const {
        const auto lines = lines_of(fixture_log());
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("listening "); }));
    }

    // Starts the first instance and waits until its page listens.
    std::unique_ptr<test::ChildProcess> start_first() {
        auto first = launch();
        // Not fatal, because this function returns a value; the process is handed back even after
        // a timeout.
        EXPECT_TRUE(test::wait_until([&] { return reports().count("listening") != 0; }, 60s)) << diagnostics();
        return first;
    }

    // The order counts: runtime_ and bundle_ are built from tmp_, which therefore comes first and
    // is destroyed last. The processes are locals of the tests, so they go before the display
    // does.
    test::TempDir tmp_;
    fs::path runtime_ = tmp_ / "runtime";
    test::Xvfb x_;
    test::StagedBundle bundle_ = test::stage_bundle(tmp_ / "bundle");
};

TEST_F(SingleInstanceEndToEnd, ASecondLaunchHandsOverAndTheFirstTellsItsPage) {
    auto first = start_first();
    const auto before = startup_log();
    // A name with an apostrophe and a blank, to show that the folder reaches the first instance
    // unchanged.
    const fs::path cwd = tmp_ / "second's folder";
    fs::create_directories(cwd);

    // The bar is the point: "a|b" is passed as one argument and logged as two, while "with blank"
    // stays whole.
    auto second = launch({"--open", "a|b", "with blank"}, cwd);
    EXPECT_EQ(second->wait_for_exit(20s), 0) << diagnostics();

    ASSERT_TRUE(test::wait_until([&] { return reports().count("focus-1") != 0; }, 20s)) << diagnostics();
    // Copied out of the map, which is a temporary and is gone after this statement.
    const auto focus = reports().at("focus-1")["value"];
    EXPECT_EQ(focus["event"], "fennic-single-instance-focus");
    // Both halves are needed: the event must carry a payload field, and its value must be null,
    // not merely absent.
    EXPECT_TRUE(focus["hasPayload"].get<bool>() && focus["payload"].is_null()) << focus.dump();

    // The second launch wrote its boot line and nothing else; the first
    // logged the hand-over with the bar-split arguments.
    const auto after = startup_log();
    // Fatal, as the next checks index two places past the old end. One line comes from the second
    // launch and one from the first instance.
    ASSERT_EQ(after.size(), before.size() + 2) << diagnostics();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after[before.size()], kBoot);
    EXPECT_EQ(after[before.size() + 1], "single-instance: focusing existing window; cwd=" + cwd.string() +
                                            "; args=[\"" + bundle_.exe.string() +
                                            "\", \"--open\", \"a\", \"b\", \"with blank\"]");
    EXPECT_EQ(servers_started(), 1u) << "a second server was started";
    EXPECT_TRUE(test::process_alive(first->pid()));
}

TEST_F(SingleInstanceEndToEnd, AMinimisedWindowComesBackToTheFront) {
    // X11 leaves iconifying and the active window to a window manager, so this test needs one on
    // its display.
    test::WindowManager wm(x_.display());
    auto first = start_first();
    std::optional<test::X11Window> window;
    // The lambda stores what it found, so window holds the id used by the rest of the test.
    ASSERT_TRUE(test::wait_until([&] { return (window = test::find_window(x_.display(), "Fennic")).has_value(); }, 10s));

    ASSERT_TRUE(test::iconify(x_.display(), window->id));
    // The window must really be hidden before the second launch, or its return could not be told
    // from its never having left.
    ASSERT_TRUE(test::wait_until([&] { return !test::window_by_id(x_.display(), window->id)->viewable; }, 10s));

    auto second = launch();
    EXPECT_EQ(second->wait_for_exit(20s), 0);
    EXPECT_TRUE(test::wait_until([&] { return test::window_by_id(x_.display(), window->id)->viewable; }, 10s));
    EXPECT_TRUE(test::wait_until([&] { return test::active_window(x_.display()) == window->id; }, 10s))
        << "the window was not made the active one";
    EXPECT_TRUE(test::wait_until([&] { return reports().count("focus-1") != 0; }, 10s)) << diagnostics();
}

TEST_F(SingleInstanceEndToEnd, TwentyLaunchesAtOnceAllHandOver) {
    auto first = start_first();
    std::vector<std::unique_ptr<test::ChildProcess>> launches;
    // All twenty are started before the first is waited for, so that they compete for the one
    // running instance.
    for (int i = 0; i < 20; ++i) launches.push_back(launch({"launch-" + std::to_string(i)}));
    for (auto& l : launches) EXPECT_EQ(l->wait_for_exit(60s), 0) << diagnostics();
    for (auto& l : launches) EXPECT_FALSE(test::process_alive(l->pid()));

    EXPECT_EQ(count_lines("single-instance: focusing existing window; "), 20u) << diagnostics();
    // The first instance's boot line plus one for each of the twenty launches.
    EXPECT_EQ(count_lines(kBoot), 21u);
    for (int i = 0; i < 20; ++i) {
        // Matching from the opening quote to the closing bracket keeps the numbers apart:
        // "launch-1"] is not the end of the "launch-11"] line. Each must occur exactly once, so a
        // lost hand-over can't be hidden by a doubled one.
        const std::string arg = "\"launch-" + std::to_string(i) + "\"]";
        const auto lines = startup_log();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(arg); }), 1)
            << arg;
    }
    // A single hand-over is awaited as focus-1 in the other tests; after twenty the page must have
    // got as far as focus-20.
    EXPECT_TRUE(test::wait_until([&] { return reports().count("focus-20") != 0; }, 20s)) << diagnostics();
    EXPECT_EQ(servers_started(), 1u);
}

TEST_F(SingleInstanceEndToEnd, AfterTheFirstWasKilledTheNextLaunchStartsNormally) {
    auto first = start_first();
    first->send_signal(SIGKILL);
    // Waiting for the status, 128 + 9 = 137, makes sure that the first instance is gone before the
    // next launch looks for it.
    ASSERT_EQ(first->wait_for_exit(10s), 128 + SIGKILL);
    auto next = launch();
    // The log still holds the first server's line, so the second one must come from the new
    // launch.
    ASSERT_TRUE(test::wait_until([&] { return servers_started() == 2; }, 60s)) << diagnostics();
    ASSERT_TRUE(test::wait_until(
        [&] {
            auto window = test::find_window(x_.display(), "Fennic");
            return window && window->viewable;
        },
        60s))
        << diagnostics();
    EXPECT_TRUE(test::process_alive(next->pid()));
    // The new launch must not have tried to hand over to the dead instance, so not even one line
    // with this prefix is allowed.
    EXPECT_EQ(count_lines("single-instance: "), 0u) << diagnostics();
}

}  // namespace
}  // namespace fennic
