// purge_local_data_and_quit against real folders in a temporary home: what
// it deletes, what it leaves alone, when it asks to exit and what it hands
// to the deferred cleanup helper.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/cleanup_helper.h"
#include "commands/purge.h"
#include "commands/storage_commands.h"
#include "commands/storage_support.h"
#include "support/fake_app.h"
#include "support/linux/processes.h"
#include "support/linux/reaping.h"
#include "sys/linux/proc_files.h"
#include "sys/process.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using test::FakeApp;
using testing::IsolatedHome;
using testing::kPurgeNames;
using testing::kStorageFolder;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// A temporary home with the application's folders, and actions that record
// instead of stopping a server or starting a helper.
class PurgeInProcess : public ::testing::Test {
protected:
    PurgeInProcess() : home_(tmp_.path()) {
        app_.local_data = home_.data / "com.fennic.moxtel";
        app_.data = home_.config / "com.fennic.moxtel";
        actions_ = default_purge_actions();
        actions_.stop_server = [this] {
            ++stops_;
            for (const fs::path& t : all_targets()) existed_at_stop_.push_back(present(t));
        };
        actions_.start_helper = [this](const std::vector<fs::path>& remaining, std::int64_t pid) -> Result<void> {
            helper_calls_.emplace_back(remaining, pid);
            return {};
        };
    }

    // XDG_DATA_HOME is both the environment's folder and the base here.
    std::vector<fs::path> all_targets() const {
        return {home_.data / "Quenmar-Dalo", home_.data / "Pellor-Vant-Ressik", home_.data / "Pellor Vant Ressik",
                *app_.local_data, *app_.data};
    }

    // A folder with content, a link to a folder outside, a link to a file
    // outside and a dangling link.
    void fill(const fs::path& dir) {
        write_bytes(dir / "sub" / "file.txt", "x");
        fs::create_directory_symlink(outside() / "dir", dir / "link-to-dir");
        fs::create_symlink(outside() / "precious.txt", dir / "sub" / "link-to-file");
        fs::create_symlink(tmp_.path() / "nowhere", dir / "dangling");
    }

    fs::path outside() const { return tmp_.path() / "outside"; }

    TempDir tmp_;
    IsolatedHome home_;
    FakeApp app_;
    PurgeActions actions_;
    int stops_ = 0;
    std::vector<bool> existed_at_stop_;
    std::vector<std::pair<std::vector<fs::path>, std::int64_t>> helper_calls_;
};

TEST_F(PurgeInProcess, RemovesEveryTargetWithoutFollowingLinksAndAsksToExit) {
    write_bytes(outside() / "precious.txt", "keep me");
    write_bytes(outside() / "dir" / "inner.txt", "keep me too");
    write_bytes(outside() / "linked" / "kept.txt", "linked");
    write_bytes(home_.data / "other-app" / "data.txt", "unrelated");
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "theme", "dark").success);
    fill(home_.data / "Quenmar-Dalo");
    fill(home_.data / "Pellor-Vant-Ressik");
    // A target that is itself a link to a folder elsewhere: the link goes,
    // the folder stays.
    fs::create_directory_symlink(outside() / "linked", home_.data / "Pellor Vant Ressik");
    fill(*app_.local_data);
    fill(*app_.data);

    const CommandResult result = purge_local_data_and_quit(app_, kPurgeNames, actions_);

    EXPECT_EQ(to_json(result).dump(), R"({"success":true,"error":null})");
    EXPECT_EQ(app_.exit_requests, std::vector<int>{0});
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(existed_at_stop_, std::vector<bool>(5, true)) << "the server is stopped before anything is deleted";
    // Deleted, but the web engine could write into its folder again until
    // it has ended: the helper gets it all the same.
    ASSERT_EQ(helper_calls_.size(), 1u);
    EXPECT_EQ(helper_calls_[0].first, std::vector<fs::path>{*app_.local_data});
    EXPECT_EQ(helper_calls_[0].second, sys::current_process_id());
    for (const fs::path& t : all_targets()) EXPECT_FALSE(present(t)) << t;

    EXPECT_EQ(read_bytes(outside() / "precious.txt"), "keep me");
    EXPECT_EQ(read_bytes(outside() / "dir" / "inner.txt"), "keep me too");
    EXPECT_EQ(read_bytes(outside() / "linked" / "kept.txt"), "linked");
    EXPECT_EQ(read_bytes(home_.data / "other-app" / "data.txt"), "unrelated");
    EXPECT_TRUE(fs::is_directory(home_.data));
    EXPECT_TRUE(fs::is_directory(home_.config));
}

TEST_F(PurgeInProcess, WithNothingPresentItStillAsksToExit) {
    const CommandResult result = purge_local_data_and_quit(app_, kPurgeNames, actions_);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(app_.exit_requests, std::vector<int>{0});
    EXPECT_EQ(stops_, 1);
    EXPECT_TRUE(helper_calls_.empty());
}

// The application's local-data folder holds the web engine's data, which
// the engine may write again until it has ended: when it was there, the
// helper gets it even after an otherwise complete removal.
TEST_F(PurgeInProcess, TheWebEnginesFolderGoesToTheHelperWhenItWasThere) {
    struct Case {
        const char* name;
        std::optional<fs::path> app_local_data;
        bool create_it;
        std::vector<fs::path> handed;  // empty: no helper
    };
    const fs::path engine = *app_.local_data;
    actions_.stop_server = [] {};  // the fixture's own looks at the application's folders
    const Case cases[] = {
        {"there", engine, true, {engine}},
        {"spelt with a trailing separator", fs::path(engine.string() + "/"), true, {fs::path(engine.string() + "/")}},
        {"absent", engine, false, {}},
        {"no such folder for the application", std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helper_calls_.clear();
        app_.exit_requests.clear();
        app_.local_data = c.app_local_data;
        write_bytes(home_.data / "Quenmar-Dalo" / "f", "x");
        write_bytes(*app_.data / "f", "x");
        if (c.create_it) write_bytes(*c.app_local_data / "webkit" / "data" / "f", "x");

        EXPECT_TRUE(purge_local_data_and_quit(app_, kPurgeNames, actions_).success);
        EXPECT_EQ(app_.exit_requests, std::vector<int>{0});
        if (c.handed.empty()) {
            EXPECT_TRUE(helper_calls_.empty());
        } else {
            ASSERT_EQ(helper_calls_.size(), 1u);
            EXPECT_EQ(helper_calls_[0].first, c.handed);
            EXPECT_EQ(helper_calls_[0].second, sys::current_process_id());
        }
        EXPECT_FALSE(present(home_.data / "Quenmar-Dalo"));
        EXPECT_FALSE(present(*app_.data));
        EXPECT_FALSE(present(engine));
    }
}

TEST_F(PurgeInProcess, WithoutAnyTargetItFailsAndKeepsRunning) {
    actions_.folders = [](const shell::App&) { return PurgeFolders{}; };
    const CommandResult result = purge_local_data_and_quit(app_, kPurgeNames, actions_);
    EXPECT_EQ(to_json(result).dump(), R"({"success":false,"error":"No cleanup targets found"})");
    EXPECT_TRUE(app_.exit_requests.empty());
    EXPECT_EQ(stops_, 1) << "the server is stopped even so";
}

TEST_F(PurgeInProcess, FilesAndLinksAsTargetsAreRemovedAsThemselves) {
    write_bytes(outside() / "precious.txt", "keep me");
    write_bytes(home_.data / "Quenmar-Dalo", "a file, not a folder");
    fs::create_symlink(outside() / "precious.txt", home_.data / "Pellor-Vant-Ressik");
    // A dangling link's metadata (links followed) cannot be read: skipped.
    fs::create_symlink(tmp_.path() / "nowhere", home_.data / "Pellor Vant Ressik");

    const RemovalOutcome outcome = remove_purge_targets(all_targets());
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_TRUE(outcome.remaining.empty());
    EXPECT_FALSE(present(home_.data / "Quenmar-Dalo"));
    EXPECT_FALSE(present(home_.data / "Pellor-Vant-Ressik"));
    EXPECT_TRUE(present(home_.data / "Pellor Vant Ressik"));
    EXPECT_EQ(read_bytes(outside() / "precious.txt"), "keep me");
}

// The state folder is listed after its parent when the environment's folder
// is not the base: once the parent is gone it is skipped without a message.
TEST_F(PurgeInProcess, AStateFolderGoneWithItsParentIsSkippedQuietly) {
    home_.env.unset("XDG_DATA_HOME");
    const fs::path base = home_.home / ".local" / "share";
    ASSERT_TRUE(write_app_storage_item(kStorageFolder, "k", "v").success);
    ASSERT_TRUE(fs::exists(base / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json"));
    const std::vector<fs::path> targets = {base / "Pellor-Vant-Ressik", base / "Pellor-Vant-Ressik" / "state"};
    const RemovalOutcome outcome = remove_purge_targets(targets);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_TRUE(outcome.remaining.empty());
    EXPECT_FALSE(present(base / "Pellor-Vant-Ressik"));
}

// ---------------------------------------------------------------------------
// Targets that resist. Root may delete anything, so the purge runs in a
// forked copy of this process that has become the unprivileged user nobody;
// a folder of root's inside a target then stops the in-process removal, as a
// locked file would on Windows.

struct Unprivileged {
    uid_t uid;
    gid_t gid;
};

std::optional<Unprivileged> nobody() {
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
    return Unprivileged{pw->pw_uid, pw->pw_gid};
}

class PurgeHandover : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        const auto user = nobody();
        if (!user) GTEST_SKIP() << "no unprivileged user nobody";
        user_ = *user;
        app_.local_data = home_.data / "com.fennic.moxtel";
        app_.data = home_.config / "com.fennic.moxtel";
    }

    // Everything under the home belongs to nobody, except the locked
    // folders, which stay root's (mode 0755) with a file inside.
    void hand_home_to_nobody(const std::vector<fs::path>& locked) {
        fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        for (const fs::path& root : {home_.home, home_.data, home_.config}) {
            fs::create_directories(root);
            chown_tree(root, user_.uid, user_.gid);
        }
        for (const fs::path& dir : locked) {
            write_bytes(dir / "held.txt", "held");
            chown_tree(dir, 0, 0);
        }
    }

    static void chown_tree(const fs::path& root, uid_t uid, gid_t gid) {
        ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0) << root;
        if (!fs::is_directory(fs::symlink_status(root))) return;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
        }
    }

    // Runs `body` in a forked copy as nobody; its text comes back through a
    // pipe. The copy's id is in `child` so that the test collects it.
    std::string run_as_nobody(const std::function<std::string()>& body, test::ReapGuard& child) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return "<pipe failed>";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            std::string report = "<could not become nobody>";
            if (::setgroups(0, nullptr) == 0 && ::setgid(user_.gid) == 0 && ::setuid(user_.uid) == 0) {
                report = body();
            }
            const char* p = report.data();
            std::size_t left = report.size();
            while (left > 0) {
                const ssize_t n = ::write(fds[1], p, left);
                if (n <= 0) break;
                p += n;
                left -= static_cast<std::size_t>(n);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        child.own(pid);
        std::string report;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            report.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        return report;
    }

    static std::string report_of(const CommandResult& result, const FakeApp& app, pid_t helper = -1,
                                 const std::vector<fs::path>& handed = {}) {
        nlohmann::json report = {{"result", to_json(result)}, {"exits", app.exit_requests}, {"helper", helper}};
        for (const fs::path& p : handed) report["handed"].push_back(p.string());
        return report.dump();
    }

    TempDir tmp_;
    IsolatedHome home_{tmp_.path()};
    FakeApp app_;
    Unprivileged user_{};
};

TEST_F(PurgeHandover, ATargetThatResistsGoesToTheHelperWhichDeletesItAfterTheProgramHasGone) {
    const fs::path resisting = home_.data / "Quenmar-Dalo";
    write_bytes(resisting / "notes.txt", "n");
    write_bytes(home_.data / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json", "{}");
    write_bytes(*app_.data / "settings", "s");
    hand_home_to_nobody({resisting / "locked"});

    test::AdoptOrphans adopt_helper;
    test::ReapGuard purge_process, helper;
    const std::string text = run_as_nobody(
        [this] {
            PurgeActions actions = default_purge_actions();
            actions.stop_server = [] {};
            pid_t helper_pid = -1;
            std::vector<fs::path> handed;
            actions.start_helper = [&](const std::vector<fs::path>& remaining, std::int64_t pid) -> Result<void> {
                handed = remaining;
                auto child = start_cleanup_helper(remaining, pid);
                if (!child) return make_error(child.error());
                helper_pid = static_cast<pid_t>(child->id);
                return {};
            };
            const CommandResult result = purge_local_data_and_quit(app_, kPurgeNames, actions);
            return report_of(result, app_, helper_pid, handed);
        },
        purge_process);

    const auto report = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << text;
    helper.own(report["helper"].get<pid_t>());
    EXPECT_EQ(report["result"], (nlohmann::json{{"success", true}, {"error", nullptr}}));
    EXPECT_EQ(report["exits"], nlohmann::json::array({0}));
    EXPECT_EQ(report["handed"], nlohmann::json::array({resisting.string()}));
    ASSERT_GT(helper.pid(), 0);
    EXPECT_TRUE(present(resisting / "locked" / "held.txt"));
    EXPECT_FALSE(present(home_.data / "Pellor-Vant-Ressik"));
    EXPECT_FALSE(present(*app_.data));

    // The program is gone once its process has been collected; a moment
    // later the lock is released, so the helper's first attempts fail and a
    // retry succeeds.
    purge_process.finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    chown_tree(resisting / "locked", user_.uid, user_.gid);

    const int status = helper.finish();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_FALSE(present(resisting));
    EXPECT_TRUE(fs::is_directory(home_.data));
}

TEST_F(PurgeHandover, WhenTheHelperCannotStartTheRemovalFailuresAndTheStartFailureAreJoined) {
    const fs::path first = home_.data / "Quenmar-Dalo";
    const fs::path second = home_.data / "Pellor Vant Ressik";
    write_bytes(home_.data / "Pellor-Vant-Ressik" / "state" / "local-storage-state.json", "{}");
    hand_home_to_nobody({first / "locked", second / "locked"});

    test::ReapGuard purge_process;
    const std::string text = run_as_nobody(
        [this] {
            // No process may be created by this user any more, so starting the
            // helper fails for real.
            const rlimit none{0, 0};
            if (::setrlimit(RLIMIT_NPROC, &none) != 0) return std::string("<setrlimit failed>");
            PurgeActions actions = default_purge_actions();
            actions.stop_server = [] {};
            return report_of(purge_local_data_and_quit(app_, kPurgeNames, actions), app_);
        },
        purge_process);
    purge_process.finish();

    const auto report = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << text;
    const std::string denied = " (Permission denied (os error 13))";
    const std::string expected_error = "Failed to remove directory: " + first.string() + denied +
                                       " | Failed to remove directory: " + second.string() + denied +
                                       " | Failed to start deferred cleanup helper: Resource temporarily "
                                       "unavailable (os error 11)";
    EXPECT_EQ(report["result"], (nlohmann::json{{"success", false}, {"error", expected_error}}));
    EXPECT_EQ(report["exits"], nlohmann::json::array()) << "the application keeps running";
    EXPECT_TRUE(present(first / "locked" / "held.txt"));
    EXPECT_TRUE(present(second / "locked" / "held.txt"));
    EXPECT_FALSE(present(home_.data / "Pellor-Vant-Ressik"));
}

// ---------------------------------------------------------------------------
// The real helper as the purge starts it by default. The web engine's
// processes are children of the program and end a moment after it, and may
// write into the engine's folder on their way out; the helper must not start
// deleting before they have gone too.

std::string cmdline_of(pid_t pid) {
    std::string text;
    for (const auto& entry : sys::proc::command_line(pid)) text += entry + '\0';
    return text;
}

TEST(PurgeDefaultHelper, WaitsForTheProgramsChildrenAsWellBeforeDeleting) {
    TempDir tmp;
    IsolatedHome home(tmp.path());
    FakeApp app;
    app.local_data = home.data / "com.fennic.moxtel";
    app.data = home.config / "com.fennic.moxtel";
    const fs::path engine = *app.local_data;
    write_bytes(engine / "webkit" / "data" / "origin", "o");

    test::AdoptOrphans adopt;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    test::ReapGuard program;
    program.own(::fork());
    ASSERT_GE(program.pid(), 0);
    if (program.pid() == 0) {
        // The program: a child that stands for the engine's process, then
        // the purge with the default helper, then the end, leaving the
        // child running.
        ::close(fds[0]);
        sys::SpawnOptions sleeper;
        sleeper.program = "/bin/sleep";
        sleeper.args = {"300"};
        auto engine_process = sys::spawn(sleeper);
        PurgeActions actions = default_purge_actions();
        actions.stop_server = [] {};
        const CommandResult result = purge_local_data_and_quit(app, kPurgeNames, actions);
        const std::string report =
            nlohmann::json{{"result", to_json(result)}, {"engine", engine_process ? engine_process->id : sys::ProcessId{-1}}}.dump();
        const ssize_t written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    const int program_status = program.finish();
    EXPECT_TRUE(WIFEXITED(program_status) && WEXITSTATUS(program_status) == 0) << program_status;

    const auto report = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << text;
    EXPECT_EQ(report["result"], (nlohmann::json{{"success", true}, {"error", nullptr}}));
    // Both outlived the program and are this process's children now.
    test::ReapGuard engine_process, helper;
    engine_process.own(report["engine"].get<pid_t>());
    ASSERT_GT(engine_process.pid(), 0);
    for (pid_t pid : fennic::test::child_pids(::getpid())) {
        if (cmdline_of(pid).starts_with(std::string("/bin/sh\0-c\0", 11))) helper.own(pid);
    }
    ASSERT_GT(helper.pid(), 0) << "no helper outlived the program";
    EXPECT_FALSE(present(engine)) << "deleted in process";

    // The engine's process writes its folder again after the program has
    // gone; while it runs, the helper leaves the folder alone.
    write_bytes(engine / "webkit" / "data" / "origin", "written on the way out");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(::waitpid(helper.pid(), nullptr, WNOHANG), 0) << "the helper ended while the engine's process ran";
    EXPECT_TRUE(present(engine / "webkit" / "data" / "origin"));

    engine_process.finish(SIGKILL);
    const int helper_status = helper.finish();
    EXPECT_TRUE(WIFEXITED(helper_status)) << helper_status;
    EXPECT_FALSE(present(engine));
}

}  // namespace
}  // namespace fennic::commands
