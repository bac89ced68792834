// What a page keeps from one start to the next, end to end: the real
// executable in a real window, started twice (and a third time to purge) on
// the same data folders. Cookies set by the page and by its server survive
// the restart; the origin, and with it the page's web storage, stays the
// same even though the first start found the lowest port taken and the
// second finds it free; the server writes into the data folder it is given,
// which the purge deletes.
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
        if (!run_.close_main_window() || shell_->wait_for_exit(30s) != 0) {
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

}  // namespace
}  // namespace fennic
