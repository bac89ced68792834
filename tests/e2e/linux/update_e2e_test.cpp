// A real self-update on Linux: the program, built with the test server's
// endpoint and key, checks, downloads, verifies and installs a zip of a
// bundle from its page. The old process ends with 0, a helper swaps the
// folders and the new program starts from the same folder and serves its
// page. A zip with an entry that escapes the folder changes nothing.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "support/file_tree.h"
#include "support/linux/fixture_reports.h"
#include "support/linux/https_server.h"
#include "support/linux/minisign_tool.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"
#include "support/gtk/window_run.h"
#include "support/zip_writer.h"
#include "sys/linux/proc_files.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::ZipItem;

const fs::path kPages = fs::path(FENNIC_TEST_FIXTURES) / "server" / "pages";

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The new bundle as a publisher ships it: the program, the Node runtime, the
// standalone server and a marker, at the zip's top level.
std::vector<ZipItem> bundle_items() {
    return {
        {ZipItem::Kind::File, "fennic", bytes_of(FENNIC_UPDATE_E2E_EXECUTABLE), 0755},
        {ZipItem::Kind::File, "runtime/node/node", bytes_of(test::node_binary()), 0755},
        {ZipItem::Kind::File, ".next/standalone/server.js",
         bytes_of(fs::path(FENNIC_TEST_FIXTURES) / "server" / "server.js"), 0644},
        {ZipItem::Kind::Directory, ".next/standalone/.next/static/", "", 0755},
        {ZipItem::Kind::File, "version.txt", "new", 0644},
    };
}

// Processes orphaned below this one (the swap helper, the new program) become
// its children, so that the test can wait for them and end them by id.
struct AdoptOrphans {
    AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptOrphans() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};


std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& p : {apps, served, work, home, tmp}) fs::create_directories(p);
        bundle = test::stage_bundle(apps / "bundle", std::nullopt, FENNIC_UPDATE_E2E_EXECUTABLE);
        test::write_file(bundle.dir / "version.txt", "old");
        key.public_file = fs::path(FENNIC_UPDATE_E2E_KEY_DIR) / "key.pub";
        key.secret_file = fs::path(FENNIC_UPDATE_E2E_KEY_DIR) / "key.sec";
        key.public_base64 = test::base64_of(test::read_file(key.public_file));
        server = std::make_unique<test::HttpsServer>(served, work, FENNIC_UPDATE_E2E_PORT);
    }

    // Serves the zip of these items, signed with the program's key.
    void publish(const std::vector<ZipItem>& items) {
        test::write_zip(served / "update.zip", items);
        const json manifest = {
            {"version", "0.3.2"},
            {"platforms",
             {{"linux-x86_64-zip",
               {{"url", server->url("/files/update.zip")},
                {"signature", test::minisign_signature(key, served / "update.zip")}}}}}};
        test::write_file(served / "latest.json", manifest.dump());
    }

    std::unique_ptr<test::ChildProcess> start_program(const fs::path& log,
                                                      std::vector<std::string> args = {"--from-test"}) {
        test::EnvList environment = {{"DISPLAY", x.display()},
                                     {"HOME", home.string()},
                                     {"XDG_DATA_HOME", (home / "data").string()},
                                     {"XDG_CONFIG_HOME", (home / "config").string()},
                                     {"XDG_CACHE_HOME", (home / "cache").string()},
                                     {"TMPDIR", tmp.string()},
                                     {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                     {"SSL_CERT_FILE", server->certificates().ca.string()},
                                     {"FIXTURE_LOG", log.string()},
                                     {"FIXTURE_PAGES", kPages.string()},
                                     {"FIXTURE_START_PAGE", "/pages/update-install.html"}};
        return std::make_unique<test::ChildProcess>(bundle.exe, args, environment,
                                                    std::nullopt, std::vector<std::string>{"XDG_RUNTIME_DIR"});
    }

    // Publishes a new version whose server is `server_js`, runs the old program
    // until it has ended (having started the install), and gives when it
    // ended; nullopt when it did not end.
    std::optional<std::chrono::steady_clock::time_point> old_program_installs(const fs::path& log,
                                                                             const std::string& server_js) {
        auto items = bundle_items();
        for (auto& item : items) {
            if (item.path == ".next/standalone/server.js") item.content = server_js;
        }
        publish(items);
        auto program = start_program(log);
        const auto status = program->wait_for_exit(180s);
        if (!status) {
            ADD_FAILURE() << "the old program did not end: " << test::read_file(log)
                          << test::read_file(tmp / "fennic-moxtel-startup.log");
            return std::nullopt;
        }
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_EQ(*status, 0);
        return ended;
    }

    // After a roll-back that `rolled_back` names: the old program's page
    // again, the old bundle alone under its name, one update line followed
    // by the old program's boot, and the old program running with the
    // arguments it had. Writes out how long each step took after `ended`
    // (the old program's end) under `what`, and ends the old program.
    // Gives the startup log's lines.
    std::vector<std::string> expect_old_program_back(const fs::path& log, const std::string& rolled_back,
                                                     std::chrono::steady_clock::time_point ended,
                                                     std::chrono::steady_clock::time_point logged,
                                                     const std::string& what) {
        const auto startup_log = tmp / "fennic-moxtel-startup.log";
        // The old program's page again: the second "started" report.
        EXPECT_TRUE(test::wait_until([&] { return test::reports_in(log)["started"]["value"]["before"] == 1; }, 120s))
            << test::read_file(log) << test::read_file(startup_log);
        const auto back = std::chrono::steady_clock::now();
        const auto ms = [&](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t - ended).count(); };
        RecordProperty("rolled_back_logged_ms", std::to_string(ms(logged)));
        RecordProperty("old_page_again_ms", std::to_string(ms(back)));
        std::cout << what << ": logged " << ms(logged) << " ms, old page again " << ms(back)
                  << " ms after the old program ended\n";

        EXPECT_EQ(test::read_file(bundle.dir / "version.txt"), "old");
        EXPECT_TRUE(test::wait_until([&] { return listing(apps) == std::set<std::string>{"bundle"}; }, 10s))
            << testing::PrintToString(listing(apps));
        // One line says why, and the old program's start follows it.
        const auto lines = test::lines_of(test::read_file(startup_log));
        const auto at = std::find(lines.begin(), lines.end(), rolled_back);
        EXPECT_NE(at, lines.end()) << testing::PrintToString(lines);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("update "); }), 1)
            << testing::PrintToString(lines);
        if (at != lines.end()) {
            EXPECT_TRUE(at + 1 != lines.end() && *(at + 1) == "================ app boot ================")
                << testing::PrintToString(lines);
        }

        const auto exe = fs::canonical(bundle.dir) / "fennic";
        const auto started = test::process_running(exe);
        EXPECT_TRUE(started.has_value());
        if (started) {
            EXPECT_EQ(sys::proc::command_line(*started), (std::vector<std::string>{exe.string(), "--from-test"}));
            ::kill(*started, SIGTERM);
            EXPECT_TRUE(test::wait_until(
                [&] { return ::waitpid(*started, nullptr, WNOHANG) == *started || !test::process_alive(*started); },
                30s));
        }
        return lines;
    }

    test::TempDir dir;
    fs::path apps = dir / "apps";
    fs::path served = dir / "served";
    fs::path work = dir / "work";
    fs::path home = dir / "home";
    fs::path tmp = dir / "tmp";
    test::StagedBundle bundle;
    test::MinisignKey key;
    std::unique_ptr<test::HttpsServer> server;
    test::Xvfb x;
};

TEST_F(UpdateEndToEnd, AnEscapingEntryChangesNothing) {
    auto items = bundle_items();
    items.push_back({ZipItem::Kind::File, "../escaped", "gotcha", 0644});
    publish(items);
    const auto before = listing(apps);
    const auto log = dir / "fixture.log";
    auto program = start_program(log);

    // Stops early when the program ends instead.
    test::wait_until(
        [&] { return test::reports_in(log).count("install-error") != 0 || program->wait_for_exit(0ms).has_value(); },
        120s);
    ASSERT_EQ(test::reports_in(log).count("install-error"), 1u)
        << test::read_file(log) << test::read_file(tmp / "fennic-moxtel-startup.log");
    EXPECT_EQ(test::reports_in(log)["install-error"]["error"],
              "unsafe entry in the update archive: ../escaped (a path that leaves the folder)");
    EXPECT_EQ(test::reports_in(log)["downloaded"]["value"]["version"], "0.3.2");
    EXPECT_FALSE(program->wait_for_exit(0ms).has_value()) << "the program ended";
    EXPECT_EQ(listing(apps), before);
    EXPECT_FALSE(fs::exists(dir / "escaped"));
    EXPECT_EQ(test::read_file(bundle.dir / "version.txt"), "old");
    program->send_signal(SIGTERM);
    EXPECT_TRUE(program->wait_for_exit(30s).has_value());
}

TEST_F(UpdateEndToEnd, InstallsAndTheNewProgramStartsFromTheSameFolder) {
    AdoptOrphans adopt;
    publish(bundle_items());
    const auto log = dir / "fixture.log";
    auto program = start_program(log);

    const auto status = program->wait_for_exit(180s);
    ASSERT_TRUE(status.has_value()) << "the old program did not end: " << test::read_file(log)
                                    << test::read_file(tmp / "fennic-moxtel-startup.log");
    EXPECT_EQ(*status, 0);
    const auto downloaded = test::reports_in(log)["downloaded"]["value"];
    EXPECT_EQ(downloaded["version"], "0.3.2");
    EXPECT_EQ(downloaded["first"]["event"], "Started");
    EXPECT_EQ(downloaded["last"], (json{{"event", "Finished"}}));
    EXPECT_EQ(downloaded["progress"], downloaded["first"]["data"]["contentLength"]);
    // The download went with the old program.
    for (const auto& entry : fs::directory_iterator(tmp)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("fennic-update-")) << entry.path();
    }
    // The old program's Node server was stopped before it ended.
    const auto text = test::read_file(log);
    const auto pid_at = text.find("pid ");
    ASSERT_NE(pid_at, std::string::npos);
    const pid_t old_node = std::stoi(text.substr(pid_at + 4));
    EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(old_node); }, 5s));

    // The new program serves its page from the same folder.
    const auto exe = fs::canonical(bundle.dir) / "fennic";
    ASSERT_TRUE(test::wait_until([&] { return test::reports_in(log)["started"]["value"]["before"] == 1; }, 120s))
        << test::read_file(log);
    const auto started = test::process_running(exe);
    ASSERT_TRUE(started.has_value());
    EXPECT_NE(*started, program->pid());
    EXPECT_EQ(sys::proc::command_line(*started), (std::vector<std::string>{exe.string(), "--from-test"}));
    EXPECT_EQ(test::read_file(bundle.dir / "version.txt"), "new");
    // The old folder is gone once the new program runs; nothing else is left beside it.
    EXPECT_TRUE(test::wait_until([&] { return listing(apps) == std::set<std::string>{"bundle"}; }, 10s))
        << testing::PrintToString(listing(apps));
    EXPECT_EQ(test::reports_in(log).count("install-returned"), 0u);

    // What the old version's server wrote went into its data folder, outside
    // the bundle that the update replaced, and the new version's server
    // finds it there.
    const fs::path server_data = home / "data" / "com.fennic.moxtel" / "server-data";
    EXPECT_EQ(test::reports_in(log)["server-data"]["value"]["written"], (server_data / "kept.txt").string())
        << test::read_file(log);
    std::vector<json> kept;
    for (const json& report : test::reports_in(test::read_file(log))) {
        if (report["name"] == "started") kept.push_back(report["value"]["kept"]);
    }
    EXPECT_EQ(kept, (std::vector<json>{nullptr, "written before the update"})) << test::read_file(log);
    EXPECT_EQ(test::read_file(server_data / "kept.txt"), "written before the update");

    ::kill(*started, SIGTERM);
    EXPECT_TRUE(test::wait_until(
        [&] { return ::waitpid(*started, nullptr, WNOHANG) == *started || !test::process_alive(*started); }, 30s));
}

// A new version whose server ends at once never shows its page: the swap
// is undone, the old program starts again from the same folder with the
// same arguments, and the startup log says why in one line. The time from
// the old program's end to the old program's page again is written out.
TEST_F(UpdateEndToEnd, ANewVersionThatDoesNotComeUpIsRolledBack) {
    AdoptOrphans adopt;
    const auto log = dir / "fixture.log";
    const auto ended = old_program_installs(log, "process.exit(7);\n");
    ASSERT_TRUE(ended.has_value());
    const auto startup_log = tmp / "fennic-moxtel-startup.log";
    const std::string rolled_back =
        "update rolled back: the new version ended before its page loaded (exit code: 1)";
    ASSERT_TRUE(test::wait_until(
        [&] { return test::read_file(startup_log).find(rolled_back) != std::string::npos; }, 120s))
        << test::read_file(startup_log);
    const auto logged = std::chrono::steady_clock::now();
    const auto lines = expect_old_program_back(log, rolled_back, *ended, logged, "rollback");
    // The new version's own start said what went wrong.
    const auto at = std::find(lines.begin(), lines.end(), rolled_back);
    EXPECT_TRUE(std::any_of(lines.begin(), at, [](const auto& l) { return l.starts_with("setup error at start_server: "); }))
        << testing::PrintToString(lines);
}

// A new version whose server takes connections but never answers them
// passes the server's start and then hangs with a window but no page. Once
// the come-up limit is over it is ended together with its server, the swap
// is undone and the old program starts again with the same arguments.
TEST_F(UpdateEndToEnd, ANewVersionThatHangsWithoutItsPageIsRolledBack) {
    AdoptOrphans adopt;
    const auto log = dir / "fixture.log";
    const auto ended = old_program_installs(
        log,
        "require('fs').appendFileSync(process.env.FIXTURE_LOG, `hung pid ${process.pid}\\n`);\n"
        "require('net').createServer(() => {}).listen(Number(process.env.PORT), process.env.HOSTNAME);\n");
    ASSERT_TRUE(ended.has_value());
    const auto startup_log = tmp / "fennic-moxtel-startup.log";
    ASSERT_TRUE(test::wait_until([&] { return !test::lines_starting(test::read_file(log), "hung pid ").empty(); },
                                 120s))
        << test::read_file(log) << test::read_file(startup_log);
    const pid_t hung_server = std::stoi(test::lines_starting(test::read_file(log), "hung pid ").front());

    const std::string rolled_back = "update rolled back: the new version did not show its page within 90 s";
    ASSERT_TRUE(test::wait_until(
        [&] { return test::read_file(startup_log).find(rolled_back) != std::string::npos; }, 200s))
        << test::read_file(startup_log);
    const auto logged = std::chrono::steady_clock::now();
    // The hung version leaves nothing running: its server went with it.
    EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(hung_server); }, 10s));
    expect_old_program_back(log, rolled_back, *ended, logged, "rollback of a hung version");
}

// A launch right after the old program has ended, while the helper swaps
// the folders, never runs the old program: it waits for the swap, and what
// it then starts hands over to the new version, which keeps running.
TEST_F(UpdateEndToEnd, ALaunchDuringTheSwapHandsOverToTheNewVersion) {
    AdoptOrphans adopt;
    publish(bundle_items());
    const auto log = dir / "fixture.log";
    auto program = start_program(log);
    const auto status = program->wait_for_exit(180s);
    ASSERT_TRUE(status.has_value()) << "the old program did not end: " << test::read_file(log);
    EXPECT_EQ(*status, 0);
    auto second = start_program(log, {"--second"});

    const auto startup_log = tmp / "fennic-moxtel-startup.log";
    const auto second_status = second->wait_for_exit(240s);
    ASSERT_TRUE(second_status.has_value()) << "the launch runs on: " << test::read_file(startup_log);
    EXPECT_EQ(*second_status, 0) << test::read_file(startup_log);
    ASSERT_TRUE(test::wait_until(
        [&] {
            return test::read_file(startup_log).find("single-instance: focusing existing window; cwd=") !=
                   std::string::npos;
        },
        120s))
        << test::read_file(startup_log);
    // The running instance took the second launch's arguments: it is the new
    // version started by the swap, and it runs on from the bundle's folder.
    const auto text = test::read_file(startup_log);
    EXPECT_NE(text.find("args=[\"" + bundle.exe.string() + "\", \"--second\"]"), std::string::npos) << text;
    EXPECT_EQ(text.find("args=[\"" + bundle.exe.string() + "\", \"--from-test\"]"), std::string::npos) << text;
    EXPECT_EQ(test::read_file(bundle.dir / "version.txt"), "new");
    EXPECT_TRUE(test::wait_until([&] { return listing(apps) == std::set<std::string>{"bundle"}; }, 10s))
        << testing::PrintToString(listing(apps));
    const auto exe = fs::canonical(bundle.dir) / "fennic";
    const auto started = test::process_running(exe);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(sys::proc::command_line(*started), (std::vector<std::string>{exe.string(), "--from-test"}));
    EXPECT_EQ(test::reports_in(log)["started"]["value"]["before"], 1);
    ::kill(*started, SIGTERM);
    EXPECT_TRUE(test::wait_until(
        [&] { return ::waitpid(*started, nullptr, WNOHANG) == *started || !test::process_alive(*started); }, 30s));
}

}  // namespace
}  // namespace fennic
