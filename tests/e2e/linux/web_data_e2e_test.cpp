// What a page keeps from one start to the next, end to end: the real
// executable in a real window, started twice on the same data folders.
// Cookies set by the page and by its server survive the restart; the
// origin, and with it the page's web storage, stays the same even though the
// first start found the lowest port taken and the second finds it free; the
// server writes into the data folder it is given, which the purge deletes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/file_tree.h"
#include "support/linux/program_run.h"
#include "support/linux/reaping.h"
#include "support/loopback_listener.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::ProgramRun;
using test::read_file;

constexpr const char* kIdentifier = "com.fennic.moxtel";

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// One start of the program on the run's folders with the web data page as
// its start page; gives what the page reported, or nothing (with a failure
// recorded) when it did not.
std::optional<json> start_and_report(const ProgramRun& run, std::unique_ptr<test::ChildProcess>& shell, int number,
                                     bool purge = false) {
    const std::string query = "run=" + std::to_string(number) + (purge ? "&purge=1" : "");
    shell = run.launch(test::Launch().env({{"FIXTURE_START_PAGE", "/pages/web-data.html?" + query}}));
    const std::string name = "web-data-" + std::to_string(number);
    const bool reported = test::wait_until(
        [&] { return run.reported(name) || run.reported("error") || !test::process_alive(shell->pid()); }, 90s);
    if (!reported || !run.reported(name)) {
        ADD_FAILURE() << "no report " << name << "\n" << run.diagnostics();
        return std::nullopt;
    }
    return run.report(name)->at("value");
}

// The lines "start_server: selected_port=N" of the startup log, in order.
std::vector<std::string> selected_ports(const ProgramRun& run) {
    std::vector<std::string> ports;
    for (const std::string& line : run.startup_lines()) {
        const std::string prefix = "start_server: selected_port=";
        if (line.starts_with(prefix)) ports.push_back(line.substr(prefix.size()));
    }
    return ports;
}

// A first start and a restart on the same data folders; the test closes the
// window between them, as a user would.
class WebDataEndToEnd : public ::testing::Test {
protected:
    std::optional<json> first_start() {
        auto first = start_and_report(run_, shell_, 1);
        if (!first) return first;
        if (!test::wait_until([&] { return run_.close_main_window(); }, 10s) || shell_->wait_for_exit(30s) != 0) {
            ADD_FAILURE() << "the first start did not end\n" << run_.diagnostics();
            return std::nullopt;
        }
        return first;
    }

    // The cleanup helper and the web engine's processes may outlive the
    // program and then become this process's children.
    test::AdoptOrphans adopt_;
    ProgramRun run_;
    std::unique_ptr<test::ChildProcess> shell_;
    const fs::path app_local_ = run_.data_home() / kIdentifier;
    const fs::path server_data_ = app_local_ / "server-data";
};

TEST_F(WebDataEndToEnd, CookiesSetByThePageAndByItsServerSurviveARestart) {
    const auto first = first_start();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["found"]["pageCookie"], nullptr);
    EXPECT_EQ((*first)["found"]["serverCookies"], nullptr);

    const auto second = start_and_report(run_, shell_, 2);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)["found"]["pageCookie"], "from-page-1");
    const json server_cookies = (*second)["found"]["serverCookies"];
    ASSERT_TRUE(server_cookies.is_string()) << server_cookies.dump();
    EXPECT_NE(server_cookies.get<std::string>().find("server-cookie=from-server-1"), std::string::npos)
        << server_cookies.dump();
    // They are kept with the engine's other data, in the folder the purge
    // deletes.
    EXPECT_TRUE(fs::is_regular_file(app_local_ / "webkit" / "cookies.sqlite"))
        << testing::PrintToString(test::list_tree(app_local_));
}

TEST_F(WebDataEndToEnd, WebStorageSurvivesARestartOnTheRememberedPortThoughTheLowestIsFreeAgain) {
    // First start: another program holds 5000, so the program comes up on
    // 5001.
    auto holder = std::make_unique<test::LoopbackListener>(5000);
    ASSERT_TRUE(holder->listening()) << "127.0.0.1:5000 is not free for the test";
    const auto first = first_start();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["found"]["port"], "5001");
    EXPECT_EQ((*first)["found"]["local"], nullptr);

    // Second start: 5000 is free now, yet the program comes up on 5001
    // again, where the page finds its localStorage item.
    holder.reset();
    const auto second = start_and_report(run_, shell_, 2);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)["found"]["port"], "5001");
    EXPECT_EQ((*second)["found"]["local"], "stored-1");
    EXPECT_EQ(selected_ports(run_), (std::vector<std::string>{"5001", "5001"})) << run_.startup_log();
}

TEST_F(WebDataEndToEnd, TheServerWritesIntoAPrivateDataFolderThatOutlivesARestartAndGoesWithThePurge) {
    const auto first = first_start();
    ASSERT_TRUE(first.has_value());
    // The server was told its data folder, a private one inside the
    // application's local-data folder, and wrote there.
    EXPECT_EQ((*first)["found"]["serverData"], nullptr);
    EXPECT_EQ((*first)["written"], (server_data_ / "note.txt").string());
    EXPECT_EQ(read_file(server_data_ / "note.txt"), "written by run 1");
    struct stat st {};
    ASSERT_EQ(::lstat(server_data_.c_str(), &st), 0) << testing::PrintToString(test::list_tree(run_.dir()));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const auto env_lines = run_.fixture_lines("env ");
    ASSERT_EQ(env_lines.size(), 1u) << run_.fixture_log();
    EXPECT_EQ(json::parse(env_lines[0])["FENNIC_APP_DATA_DIR"], server_data_.string());

    // The restarted server finds what it wrote; then the page purges.
    const std::vector<pid_t> before = test::child_pids(::getpid());
    const auto second = start_and_report(run_, shell_, 2, true);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)["found"]["serverData"], "written by run 1");

    // The program ends and the application's local-data folder goes with
    // everything the page, the engine and the server kept in it; what the
    // engine writes while it ends goes once the program and the engine's
    // processes have gone, through the cleanup helper.
    ASSERT_EQ(shell_->wait_for_exit(60s), 0) << run_.diagnostics();
    EXPECT_FALSE(present(server_data_)) << "the program itself deletes the server's data folder";
    // What outlived the program (the helper, the engine's processes) is
    // this process's now; each ends by itself once it is collected here.
    EXPECT_EQ(test::children_since_that_outlive(before, 90s), std::vector<pid_t>{});
    EXPECT_FALSE(present(app_local_)) << app_local_ << " still holds "
                                      << testing::PrintToString(test::list_tree(app_local_));
}

// The demo, a real Next.js application, counts its visits in a file in its
// data folder and sets a cookie for a year from a route handler: after a
// restart its server finds both the file and the cookie again.
TEST(WebDataDemo, TheRealNextDemoKeepsItsServerDataAndItsCookieAcrossARestart) {
    const fs::path standalone = fs::path(FENNIC_SOURCE_DIR) / "web/demo/.next/standalone";
    ASSERT_TRUE(fs::exists(standalone / "server.js") && fs::is_directory(standalone / ".next/static"))
        << "build the demo first: scripts/build-demo.sh";
    ProgramRun run(ProgramRun::Display::Own, standalone);
    const fs::path visits = run.data_home() / kIdentifier / "server-data" / "visits.json";
    const auto counted = [&](int total, int returning) {
        const json found = json::parse(read_file(visits), nullptr, false);
        return found == json{{"visits", total}, {"returningVisits", returning}};
    };

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const auto shell = run.launch();
        ASSERT_TRUE(test::wait_until([&] { return counted(start, start - 1) || !test::process_alive(shell->pid()); },
                                     90s))
            << read_file(visits) << "\n" << run.diagnostics();
        ASSERT_TRUE(counted(start, start - 1)) << read_file(visits) << "\n" << run.diagnostics();
        ASSERT_TRUE(test::wait_until([&] { return run.close_main_window(); }, 10s));
        ASSERT_EQ(shell->wait_for_exit(30s), 0) << run.diagnostics();
    }
}

}  // namespace
}  // namespace fennic
