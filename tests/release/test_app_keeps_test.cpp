// The repository's test app (tests/fixtures/apps/notes), a real Next.js app
// that is not the demo, run from its released zip as its user runs it: what
// it keeps from one start to the next (a theme cookie its server action sets
// for a year, a draft in localStorage, its notes in the server's data
// folder), where it keeps them, that the purge takes them, and that its
// export download asks where to save. Its page does what the test asks
// through NOTES_CHECK and reports what it found through NOTES_REPORT_LOG.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_names.h"
#include "support/file_tree.h"
#include "support/gtk/downloads_folder.h"
#include "support/gtk/file_chooser_user.h"
#include "support/gtk/x11_windows.h"
#include "support/linux/processes.h"
#include "support/linux/reaping.h"
#include "support/linux/released_program.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const fs::path kRelease = FENNIC_TEST_APP_RELEASE_DIR;

json identity() {
    return json::parse(test::read_file(fs::path(FENNIC_TEST_FIXTURES) / "apps" / "notes" / "fennic.json"));
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// What one load of the app's page reported: what it found on loading, and,
// when the test asked for checks, what it did.
struct PageLoad {
    json found;     // the first report: origin, version, image, found
    json done;      // the second: done, stored
};

class TestAppKeeps : public ::testing::Test {
protected:
    void SetUp() override {
        if (kRelease.empty()) GTEST_SKIP() << "configured without FENNIC_TEST_APP_RELEASE_DIR";
        program_ = test::unpack_release_zip(kRelease, dir_ / "bundle");
        fs::create_directories(tmp_);
    }

    // Starts the program with the page's checks (NOTES_CHECK) and waits for
    // its reports; nothing, with the failure recorded, when they did not
    // come.
    std::optional<PageLoad> start(const std::string& checks) {
        ++starts_;
        report_ = dir_ / ("report-" + std::to_string(starts_) + ".log");
        output_ = dir_ / ("output-" + std::to_string(starts_) + ".txt");
        test::EnvList more = test::save_dialog_environment();
        more.insert(more.end(), {{"NOTES_REPORT_LOG", report_.string()}, {"NOTES_CHECK", checks}});
        shell_ = std::make_unique<test::ChildProcess>(
            program_, std::vector<std::string>{},
            test::released_program_environment(x_.display(), home_, tmp_, more), output_,
            std::vector<std::string>{"XDG_RUNTIME_DIR"});
        const std::size_t wanted = checks.empty() ? 1 : 2;
        const auto whole = [&] { return reports().size() >= wanted; };
        test::wait_until([&] { return whole() || !test::process_alive(shell_->pid()); }, 120s);
        if (!whole()) {
            ADD_FAILURE() << "start " << starts_ << " gave no reports\n" << diagnostics();
            return std::nullopt;
        }
        const auto lines = reports();
        return PageLoad{lines[0], wanted == 2 ? lines[1] : json()};
    }

    // Closes the window as its close button does; the program ends with 0.
    bool close() {
        const auto window = test::find_window(x_.display(), identity()["window"]["title"].get<std::string>());
        if (!window || !test::request_close(x_.display(), window->id)) {
            ADD_FAILURE() << "no window to close\n" << diagnostics();
            return false;
        }
        const auto status = shell_->wait_for_exit(30s);
        EXPECT_EQ(status, 0) << diagnostics();
        return status == 0;
    }

    // The page's whole reports of this start, in order.
    std::vector<json> reports() const {
        std::vector<json> lines;
        if (!fs::exists(report_)) return lines;
        std::istringstream text(test::read_file(report_));
        for (std::string line; std::getline(text, line) && !text.eof();) {
            lines.push_back(json::parse(line, nullptr, false));
        }
        return lines;
    }

    std::string startup_log() const {
        NameSources sources;
        sources.identifier = identity()["identifier"];
        sources.product_name = identity()["productName"];
        const auto names = derive_app_names(sources);
        if (!names.ok()) return "no startup log name: " + names.error();
        const auto file = tmp_ / names->startup_log;
        return fs::exists(file) ? test::read_file(file) : std::string();
    }

    // The ports the startup log says the server was given, one per start.
    std::vector<std::string> selected_ports() const {
        std::vector<std::string> ports;
        std::istringstream lines(startup_log());
        const std::string prefix = "start_server: selected_port=";
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(prefix);
            if (at != std::string::npos) ports.push_back(line.substr(at + prefix.size()));
        }
        return ports;
    }

    std::string diagnostics() const {
        const auto text = [](const fs::path& p) { return fs::exists(p) ? test::read_file(p) : std::string(); };
        return "startup log:\n" + startup_log() + "\nprogram output:\n" + text(output_) + "\nreports:\n" +
               text(report_);
    }

    // The notes the server keeps in its data folder.
    json kept_notes() const {
        const auto file = server_data_ / "notes.json";
        return fs::exists(file) ? json::parse(test::read_file(file), nullptr, false) : json();
    }

    // What the program leaves behind when it ends (the cleanup helper of a
    // purge, the web engine's processes) becomes this process's.
    test::AdoptOrphans adopt_;
    test::TempDir dir_;
    test::Xvfb x_;
    const fs::path home_ = dir_ / "home";
    const fs::path tmp_ = dir_ / "tmp";
    // The application's local-data folder, and the server's data folder in it.
    const fs::path local_ = home_ / "data" / identity()["identifier"].get<std::string>();
    const fs::path server_data_ = local_ / "server-data";
    const fs::path downloads_ = test::make_downloads_folder(home_, home_ / "config", "Downloads");
    fs::path program_;
    int starts_ = 0;
    fs::path report_;
    fs::path output_;
    std::unique_ptr<test::ChildProcess> shell_;
};

json texts_of(const json& notes) {
    json texts = json::array();
    if (notes.is_array()) {
        for (const auto& note : notes) texts.push_back(note.value("text", ""));
    }
    return texts;
}

// The first start finds the lowest port of the range taken by another
// program; the second finds it free again. The page's origin stays what it
// was, so the draft in its localStorage is there again; the theme cookie its
// server action set and the note its server wrote are there too. A third
// start purges, and everything goes.
TEST_F(TestAppKeeps, CookieWebStorageAndServerDataSurviveARestartAndGoWithThePurge) {
    auto holder = std::make_unique<test::LoopbackListener>(5000);
    ASSERT_TRUE(holder->listening()) << "127.0.0.1:5000 is not free for the test";
    const auto first = start("keep");
    ASSERT_TRUE(first.has_value());
    const std::string origin = "http://127.0.0.1:5001";
    EXPECT_EQ(first->found["origin"], origin);
    EXPECT_EQ(first->found["version"], identity()["version"]);
    EXPECT_EQ(first->found["found"]["theme"], nullptr);
    EXPECT_EQ(first->found["found"]["draft"], nullptr);
    EXPECT_EQ(first->found["found"]["notes"], (json{{"status", 200}, {"body", {{"notes", json::array()}}}}));
    EXPECT_EQ(first->done["stored"]["status"], 201) << first->done.dump();
    // The server wrote its note into its data folder: a private folder in
    // the application's local-data folder, outside the bundle.
    EXPECT_EQ(texts_of(kept_notes()), json::array({"note of " + origin}))
        << testing::PrintToString(test::list_tree(home_));
    struct stat st {};
    ASSERT_EQ(::lstat(server_data_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_TRUE(close());

    holder.reset();
    const auto second = start("keep");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->found["origin"], origin);
    EXPECT_EQ(second->found["found"]["theme"], json("dark")) << "the theme cookie did not outlive the restart";
    EXPECT_EQ(second->found["found"]["draft"], "draft of " + origin) << "the page's localStorage was not kept";
    EXPECT_EQ(texts_of(second->found["found"]["notes"]["body"]["notes"]), json::array({"note of " + origin}));
    EXPECT_EQ(selected_ports(), (std::vector<std::string>{"5001", "5001"})) << startup_log();
    // The engine keeps the cookie with its other data, in the folder the
    // purge deletes.
    EXPECT_TRUE(fs::is_regular_file(local_ / "webkit" / "cookies.sqlite"))
        << testing::PrintToString(test::list_tree(local_));
    ASSERT_TRUE(close());

    const std::vector<pid_t> before = test::child_pids(::getpid());
    const auto third = start("purge");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(texts_of(third->found["found"]["notes"]["body"]["notes"]),
              json::array({"note of " + origin, "note of " + origin}));
    ASSERT_EQ(shell_->wait_for_exit(60s), 0) << diagnostics();
    EXPECT_FALSE(present(server_data_)) << "the program itself deletes the server's data folder";
    EXPECT_EQ(test::children_since_that_outlive(before, 90s), std::vector<pid_t>{});
    EXPECT_FALSE(present(local_)) << testing::PrintToString(test::list_tree(local_));
}

// The export link answers with an attachment. The save dialog comes up in
// the Downloads folder before anything is written; Cancel writes nothing,
// and the next export, confirmed, saves the server's notes under the name
// the server suggested, and nothing else.
TEST_F(TestAppKeeps, AnExportAsksWhereToSaveAndIsSavedOnlyWhenConfirmed) {
    const std::string export_name = "notes-export.json";
    std::optional<unsigned long> previous;
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        const auto load = start(confirm ? "export" : "keep,export");
        ASSERT_TRUE(load.has_value());
        if (!confirm) {
            ASSERT_EQ(load->done["stored"]["status"], 201) << "no note to export: " << load->done.dump();
        }
        // A file that shows up first was saved without asking.
        std::optional<unsigned long> dialog;
        const auto asked = [&] { return (dialog = test::find_file_chooser(x_.display())) && dialog != previous; };
        test::wait_until(
            [&] { return asked() || !test::list_tree(downloads_).empty() || !test::process_alive(shell_->pid()); },
            30s);
        ASSERT_TRUE(dialog && dialog != previous)
            << "no save dialog came up; the Downloads folder holds "
            << testing::PrintToString(test::list_tree(downloads_)) << "\n" << diagnostics();
        previous = dialog;
        EXPECT_TRUE(test::list_tree(downloads_).empty()) << "written before the user answered";
        const test::FileChooserUser user(x_.display(), *dialog);
        if (confirm) {
            ASSERT_TRUE(user.accept());
            EXPECT_TRUE(test::wait_until(
                [&] { return test::list_tree(downloads_) == std::set<std::string>{export_name}; }, 30s))
                << testing::PrintToString(test::list_tree(downloads_));
        } else {
            ASSERT_TRUE(user.cancel());
            EXPECT_TRUE(test::wait_until([&] { return !test::find_file_chooser(x_.display()); }, 20s));
        }
        ASSERT_TRUE(close());
    }
    // The confirmed export's file, whole; nothing of the cancelled one,
    // which came first, not even a partial file.
    EXPECT_EQ(test::list_tree(downloads_), std::set<std::string>{export_name});
    const auto saved = json::parse(test::read_file(downloads_ / export_name), nullptr, false);
    ASSERT_TRUE(kept_notes().is_array());
    EXPECT_EQ(saved, (json{{"notes", kept_notes()}}));
    EXPECT_EQ(texts_of(saved["notes"]), json::array({"note of http://127.0.0.1:5000"}));
}

}  // namespace
}  // namespace fennic
