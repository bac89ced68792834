// scripts/dev.sh on a copy of the demo, for real: it runs the demo's
// `next dev`, builds the development program for that folder and opens its
// window on the dev server under an X display of the test's own. The page
// calls the bridge from there, an edit of one of its files reaches the same
// window, and Ctrl+C (SIGINT to the script) leaves no process of its tree;
// started again, the script ends with the window, and so does everything
// it started.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_identity.h"
#include "support/gtk/x11_windows.h"
#include "support/linux/processes.h"
#include "support/temp_dir.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kDemo = fs::path(FENNIC_SOURCE_DIR) / "web/demo";

struct ProcessEntry {
    pid_t parent = 0;
    pid_t session = 0;
    char state = '?';
};

// Every process now, from /proc/N/stat: "N (comm) S PPID PGRP SESSION ...",
// the fields after the command counted from its last ')'.
std::map<pid_t, ProcessEntry> all_processes() {
    std::map<pid_t, ProcessEntry> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        ProcessEntry process;
        pid_t group = 0;
        if (fields >> process.state >> process.parent >> group >> process.session) {
            found[static_cast<pid_t>(std::stol(name))] = process;
        }
    }
    return found;
}

// The process and everything it started that is still there, with their
// sessions.
std::set<pid_t> tree_of(pid_t root, const std::map<pid_t, ProcessEntry>& processes) {
    std::set<pid_t> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, process] : processes) {
            if (tree.count(process.parent) != 0 && tree.insert(pid).second) grew = true;
        }
    }
    return tree;
}

std::string shown(const std::set<pid_t>& pids) {
    std::string text;
    for (const pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char& c : command) c = c == '\0' ? ' ' : c;
        text += std::to_string(pid) + " " + command + "\n";
    }
    return text;
}

void append_to_file(const fs::path& file, const std::string& text) {
    // Written in place, as an editor saves, so the dev server's watcher sees
    // a change of the file it already knows.
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// What runs on the script's behalf: the dev server, the program and
// everything they started (the engine's processes among them), and the
// sessions the script made for the two (its own is the test's).
struct ScriptTree {
    std::set<pid_t> pids;
    std::set<pid_t> sessions;

    static ScriptTree of(pid_t script) {
        const auto processes = all_processes();
        ScriptTree tree{tree_of(script, processes), {}};
        for (const pid_t pid : tree.pids) tree.sessions.insert(processes.at(pid).session);
        tree.sessions.erase(processes.at(::getpid()).session);
        return tree;
    }
    // Those of them still running, and whatever else is in those sessions.
    std::set<pid_t> left() const {
        std::set<pid_t> running;
        for (const auto& [pid, process] : all_processes()) {
            if (process.state == 'Z') continue;
            if (pids.count(pid) != 0 || sessions.count(process.session) != 0) running.insert(pid);
        }
        return running;
    }
};

TEST(DevLoop, TheWindowShowsNextDevWithTheBridgeHotReloadAndCtrlCEndsEverything) {
    ASSERT_TRUE(fs::exists(kDemo / "node_modules/.bin/next")) << "install the demo first: scripts/build-demo.sh";
    test::TempDir dir;
    const fs::path app = dir / "app";
    // The demo's sources, and its dependencies as hard links (or a copy
    // where the folders are on different file systems): the dev server's
    // bundler takes no node_modules that leads out of the app's folder.
    fs::create_directories(app);
    for (const auto& entry : fs::directory_iterator(kDemo)) {
        const std::string name = entry.path().filename();
        if (name == "node_modules" || name == ".next" || name == ".fennic") continue;
        fs::copy(entry.path(), app / name, fs::copy_options::recursive);
    }
    std::error_code linked;
    fs::copy(kDemo / "node_modules", app / "node_modules",
             fs::copy_options::recursive | fs::copy_options::create_hard_links, linked);
    if (linked) {
        fs::remove_all(app / "node_modules");
        fs::copy(kDemo / "node_modules", app / "node_modules",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    test::Xvfb x;
    const fs::path loaded = dir / "loaded.log";
    const fs::path output = dir / "dev-output.txt";
    fs::create_directories(dir / "tmp");
    auto start = [&] {
        return std::make_unique<test::ChildProcess>(
            "/bin/bash",
            std::vector<std::string>{(fs::path(FENNIC_SOURCE_DIR) / "scripts/dev.sh").string(), "--app", app.string(),
                                     "--jobs", "2"},
            test::EnvList{{"DISPLAY", x.display()},
                          {"TMPDIR", (dir / "tmp").string()},
                          {"XDG_DATA_HOME", (dir / "data").string()},
                          {"XDG_CONFIG_HOME", (dir / "config").string()},
                          {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                          // The demo's load beacon, which the dev server
                          // inherits from the script.
                          {"FENNIC_DEMO_LOAD_LOG", loaded.string()}},
            output);
    };
    auto diagnostics = [&] { return test::read_file(output) + "\n--- loads:\n" + test::read_file(loaded); };
    const std::string version = std::string(" version=") + app::identity::kVersion;
    auto loads_with = [&](const std::string& reported) {
        const std::string text = test::read_file(loaded);
        std::size_t count = 0;
        for (auto at = text.find(reported + "\n"); at != std::string::npos; at = text.find(reported + "\n", at + 1)) {
            ++count;
        }
        return count;
    };
    const fs::path program = app / ".fennic/dev-build/fennic";

    auto dev = start();
    // The page has hydrated in the window and the shell has answered its
    // bridge call (plugin:app|version) from the dev server's origin. The
    // limit covers the program's first build.
    ASSERT_TRUE(test::wait_until([&] { return loads_with(version) == 1; }, 1800s)) << diagnostics();
    const auto window = test::process_running(program);
    ASSERT_TRUE(window.has_value()) << diagnostics();

    // An edit of a module of the page: the hot update runs it anew in the
    // window, where it asks the bridge again and reports a marked version,
    // in the same program.
    const fs::path beacon = app / "components/LoadBeacon.tsx";
    ASSERT_NE(test::read_file(beacon).find("import { getVersion, isFennic } from 'fennic-api';"), std::string::npos);
    append_to_file(beacon, R"(
if (typeof window !== 'undefined') {
  getVersion().then((version) =>
    fetch('/api/page-loaded', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ version: `${version}-edited` }),
    }),
  );
}
)");
    ASSERT_TRUE(test::wait_until([&] { return loads_with(version + "-edited") == 1; }, 300s)) << diagnostics();
    EXPECT_EQ(test::process_running(program), window) << "the edit restarted the program";

    const auto tree = ScriptTree::of(dev->pid());
    ASSERT_EQ(tree.pids.count(*window), 1u) << shown(tree.pids);
    ASSERT_EQ(tree.sessions.size(), 2u) << "the dev server and the program each in a session of its own\n"
                                        << shown(tree.pids);
    ASSERT_GE(tree.pids.size(), 4u) << "the script, the dev server, the program and the engine's processes\n"
                                    << shown(tree.pids);
    dev->send_signal(SIGINT);
    EXPECT_EQ(dev->wait_for_exit(120s), 130) << diagnostics();
    EXPECT_TRUE(test::wait_until([&] { return tree.left().empty(); }, 60s)) << "still running:\n" << shown(tree.left());
    dev.reset();

    // Again, on the program built before; this time the window is closed,
    // as its close button does, and the dev server goes with it.
    dev = start();
    ASSERT_TRUE(test::wait_until([&] { return loads_with(version + "-edited") == 2; }, 600s)) << diagnostics();
    const auto again = ScriptTree::of(dev->pid());
    ASSERT_EQ(again.sessions.size(), 2u) << shown(again.pids);
    const auto shown_window = test::find_window(x.display(), app::identity::kWindowTitle);
    ASSERT_TRUE(shown_window.has_value());
    ASSERT_TRUE(test::request_close(x.display(), shown_window->id));
    EXPECT_EQ(dev->wait_for_exit(120s), 0) << diagnostics();
    EXPECT_TRUE(test::wait_until([&] { return again.left().empty(); }, 60s)) << "still running:\n"
                                                                            << shown(again.left());
}

}  // namespace
}  // namespace fennic
