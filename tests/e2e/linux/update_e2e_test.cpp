// A real self-update on Linux: the program, built with the test server's
// endpoint and key, checks, downloads, verifies and installs a zip of a
// bundle from its page. The old process ends with 0, a helper swaps the
// folders and the new program starts from the same folder and serves its
// page. A zip with an entry that escapes the folder changes nothing.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "support/file_tree.h"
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

    std::unique_ptr<test::ChildProcess> start_program(const fs::path& log) {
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
        return std::make_unique<test::ChildProcess>(bundle.exe, std::vector<std::string>{"--from-test"}, environment,
                                                    std::nullopt, std::vector<std::string>{"XDG_RUNTIME_DIR"});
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

    ::kill(*started, SIGTERM);
    EXPECT_TRUE(test::wait_until(
        [&] { return ::waitpid(*started, nullptr, WNOHANG) == *started || !test::process_alive(*started); }, 30s));
}

}  // namespace
}  // namespace fennic
