// App storage and purging end to end: the real executable in a real window
// on the test's own X display, with a page that writes, removes and reads app
// storage items and then purges. The program must stop its server, delete
// the application's folders, exit with status 0, and leave a folder that
// resisted deletion to the deferred cleanup helper, which deletes it once
// the program has gone.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/file_tree.h"
#include "support/linux/immutable_file.h"
#include "support/linux/program_run.h"
#include "support/linux/reaping.h"
#include "sys/linux/proc_files.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::read_file;
using test::ImmutableFile;

constexpr const char* kIdentifier = "com.fennic.moxtel";

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// What a folder holds, for failure messages.
std::set<std::string> contents(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    return test::list_tree(dir);
}

std::string cmdline_of(pid_t pid) {
    std::string text;
    for (const auto& entry : sys::proc::command_line(pid)) text += entry + '\0';
    return text;
}

std::string fd_target(pid_t pid, int fd) { return sys::proc::descriptor_target(pid, fd); }

// The entries of a file in the storage format, "{\n" + entries joined by
// ",\n" + "\n}", whatever their order; nothing when the frame is wrong.
std::optional<std::multiset<std::string>> storage_entry_lines(const std::string& bytes) {
    if (bytes.size() < 4 || !bytes.starts_with("{\n") || !bytes.ends_with("\n}")) return std::nullopt;
    const std::string body = bytes.substr(2, bytes.size() - 4);
    std::multiset<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = body.find(",\n", start);
        lines.insert(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

struct Case {
    const char* name;
    // XDG_DATA_HOME and XDG_CONFIG_HOME given, or only HOME (so the data
    // folders are ~/.local/share and ~/.config).
    bool xdg_folders;
    // The target that resists: the application's data folder (the last
    // target) instead of Quenmar-Dalo (the first).
    bool app_data_resists;
};

// The folders that purging deletes as they lie in one run's home, in order.
struct Layout {
    fs::path home, data, config;
    fs::path quenmar, storage, legacy, app_local, app_data;
    fs::path resisting;

    Layout(const fs::path& run, const Case& c)
        : home(run / "home"),
          data(c.xdg_folders ? run / "data" : home / ".local" / "share"),
          config(c.xdg_folders ? run / "config" : home / ".config"),
          quenmar(data / "Quenmar-Dalo"),
          storage(data / "Pellor-Vant-Ressik"),
          legacy(data / "Pellor Vant Ressik"),
          app_local(data / kIdentifier),
          app_data(config / kIdentifier),
          resisting(c.app_data_resists ? app_data : quenmar) {}

    std::vector<fs::path> targets() const { return {quenmar, storage, legacy, app_local, app_data}; }
};

TEST(PurgeEndToEnd, StorageRoundTripsThenPurgeStopsNodeExitsAndTheHelperDeletesWhatResisted) {
    const Case cases[] = {
        {"XDG folders set, Quenmar-Dalo resists", true, false},
        {"only HOME set, the application data folder resists", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cleanup helper and the web engine's processes outlive the
        // program and become this process's children.
        test::AdoptOrphans adopt;
        test::ProgramRun run;
        const Layout at(run.dir(), c);
        const fs::path outside = run / "outside";

        // Every target but the storage folder exists before the program
        // starts; the storage folder comes from the page's writes. A link
        // inside a target points outside, and a neighbour must survive.
        for (const fs::path& target : at.targets()) {
            if (target != at.storage) test::write_file(target / "seed.txt", "seed");
        }
        test::write_file(outside / "kept.txt", "outside");
        fs::create_directory_symlink(outside, at.legacy / "link-out");
        test::write_file(at.data / "other-app" / "keep.txt", "neighbour");
        const fs::path held = at.resisting / "locked" / "held.txt";
        test::write_file(held, "held");
        ImmutableFile lock(held);
        if (const auto error = lock.hold()) {
            GTEST_SKIP() << "cannot make a file undeletable here (" << *error
                         << "); needs CAP_LINUX_IMMUTABLE and a file system with the immutable attribute";
        }
        const std::vector<pid_t> before = test::child_pids(::getpid());
        test::EnvList environment = {{"HOME", at.home.string()}, {"FIXTURE_START_PAGE", "/pages/storage.html"}};
        std::vector<std::string> unset = {"XDG_RUNTIME_DIR"};
        if (c.xdg_folders) {
            environment.push_back({"XDG_DATA_HOME", at.data.string()});
            environment.push_back({"XDG_CONFIG_HOME", at.config.string()});
            environment.push_back({"XDG_CACHE_HOME", (run / "cache").string()});
        } else {
            unset.insert(unset.end(), {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"});
        }
        const auto shell = run.launch(test::Launch().env(environment).unset(unset));
        const fs::path log = run.fixture_log_path();
        const auto reports = [&] { return run.reports_by_name(); };
        const auto diagnostics = [&] { return run.diagnostics(); };

        // The page's storage calls and their replies (a program that failed
        // to start ends the wait early).
        ASSERT_TRUE(test::wait_until(
            [&] {
                return reports().count("storage") + reports().count("error") > 0 || !test::process_alive(shell->pid());
            },
            90s))
            << diagnostics();
        ASSERT_TRUE(test::process_alive(shell->pid())) << diagnostics();
        const auto found = reports();
        ASSERT_EQ(found.count("error"), 0u) << found.at("error").dump();
        const json ok = {{"success", true}, {"error", nullptr}};
        const json key_required = {{"success", false}, {"error", "Storage key is required"}};
        const json& storage = found.at("storage")["value"];
        EXPECT_EQ(storage["written"], json::array({ok, ok, ok, ok, ok, ok, ok, key_required})) << storage.dump();
        EXPECT_EQ(storage["removed"], json::array({ok, ok, key_required})) << storage.dump();
        const json entries = {{"theme", "dark"},
                              {"padded", "trimmed key"},
                              {"quote", "line 1\nsaid \"hi\"\t\\ \x07"},
                              {"greeting", "Grüße ✓ /"},
                              {"empty", ""}};
        EXPECT_EQ(storage["read"], (json{{"success", true}, {"entries", entries}, {"error", nullptr}}))
            << storage.dump();

        // The file's exact bytes (entry order carries no meaning), and
        // nothing else in its folder.
        const fs::path state = at.storage / "state";
        const std::string bytes = read_file(state / "local-storage-state.json");
        const std::multiset<std::string> expected_lines = {
            R"(  "empty": "")",
            R"(  "greeting": "Grüße ✓ /")",
            R"(  "padded": "trimmed key")",
            R"(  "quote": "line 1\nsaid \"hi\"\t\\ \u0007")",
            R"(  "theme": "dark")",
        };
        EXPECT_EQ(storage_entry_lines(bytes), expected_lines) << bytes;
        std::set<std::string> in_state;
        for (const auto& entry : fs::directory_iterator(state)) in_state.insert(entry.path().filename().string());
        EXPECT_EQ(in_state, (std::set<std::string>{"local-storage-state.json", "local-storage-state.json.lock"}));

        // The server is the program's child, and every target is there.
        const auto server_pids = run.server_pids();
        ASSERT_EQ(server_pids.size(), 1u) << diagnostics();
        const pid_t node = server_pids.front();
        const auto children = test::child_pids(shell->pid());
        EXPECT_NE(std::find(children.begin(), children.end(), node), children.end()) << diagnostics();
        for (const fs::path& target : at.targets()) ASSERT_TRUE(present(target)) << target;
        // The server's compile cache lives in the application's local data,
        // which the purge removes as a whole (checked below).
        EXPECT_TRUE(fs::is_directory(at.app_local / "node-compile-cache")) << diagnostics();

        // Go ahead: the page purges.
        {
            const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const std::string go = "report {\"name\":\"purge-go\"}\n";
            ASSERT_EQ(::write(fd, go.data(), go.size()), static_cast<ssize_t>(go.size()));
            ::close(fd);
        }
        ASSERT_EQ(shell->wait_for_exit(60s), 0) << diagnostics();
        EXPECT_EQ(reports().count("purging"), 1u);
        EXPECT_FALSE(test::process_alive(node));
        EXPECT_TRUE(test::AdoptOrphans::collected_by_its_parent(node)) << "the server outlived the program";

        // The program's own processes that outlived it are now this one's.
        const std::vector<pid_t> adopted = test::children_since(before);
        std::vector<std::unique_ptr<test::ReapGuard>> leftovers;
        std::unique_ptr<test::ReapGuard> helper;
        for (pid_t pid : adopted) {
            const std::string cmdline = cmdline_of(pid);
            if (cmdline.starts_with(std::string("/bin/sh\0-c\0", 11)) &&
                cmdline.find(at.resisting.string()) != std::string::npos) {
                ASSERT_EQ(helper, nullptr) << "two cleanup helpers";
                helper = std::make_unique<test::ReapGuard>(pid);
            } else {
                leftovers.push_back(std::make_unique<test::ReapGuard>(pid));
            }
        }
        ASSERT_NE(helper, nullptr) << "no cleanup helper outlived the program\n" << diagnostics();

        // The helper runs on its own: a session of its own, standard streams
        // on the null device. Its script lists the resisting target and the
        // web engine's folder, which the engine may write again until it has
        // ended; the program deleted everything else itself.
        EXPECT_EQ(::getsid(helper->pid()), helper->pid());
        for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(fd_target(helper->pid(), fd), "/dev/null") << "fd " << fd;
        const std::string script = cmdline_of(helper->pid());
        EXPECT_NE(script.find("'" + at.app_local.string() + "'"), std::string::npos) << script;
        for (const fs::path& target : at.targets()) {
            if (target == at.resisting || target == at.app_local) continue;
            EXPECT_EQ(script.find(target.string()), std::string::npos) << target;
            EXPECT_FALSE(present(target)) << target << " was not deleted by the program; it holds "
                                          << testing::PrintToString(contents(target));
        }

        // The rest of the program (the web engine's processes) ends by
        // itself; the helper waits for it, as for the program.
        for (auto& process : leftovers) {
            EXPECT_TRUE(process->wait_for_exit(20s).has_value())
                << "process " << process->pid() << " (" << cmdline_of(process->pid()) << ") outlived the program";
        }

        // The program has gone and the folder still stands; once the hold is
        // released, the helper's next attempt deletes it.
        EXPECT_TRUE(present(held));
        const auto released = lock.release();
        ASSERT_FALSE(released.has_value()) << released.value_or("");
        const auto status = helper->wait_for_exit(30s);
        ASSERT_TRUE(status.has_value()) << "the cleanup helper did not finish";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

        // Nothing is left that could write into the purged folders again.
        for (const fs::path& target : at.targets()) {
            EXPECT_FALSE(present(target)) << target << " holds " << testing::PrintToString(contents(target));
        }
        EXPECT_EQ(read_file(outside / "kept.txt"), "outside");
        EXPECT_EQ(read_file(at.data / "other-app" / "keep.txt"), "neighbour");
        EXPECT_TRUE(fs::is_directory(at.data));
        EXPECT_TRUE(fs::is_directory(at.config));
    }
}

}  // namespace
}  // namespace fennic
