// scripts/dev.sh on a copy of the demo, for real: it runs the demo's
// `next dev`, builds the development program for that folder and opens its
// window on the dev server under an X display of the test's own. The page
// calls the bridge from there, an edit of one of its files reaches the same
// window, and Ctrl+C (SIGINT to the script) leaves no process of its tree.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/app_identity.h"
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
    test::ChildProcess dev("/bin/bash",
                           {(fs::path(FENNIC_SOURCE_DIR) / "scripts/dev.sh").string(), "--app", app.string(),
                            "--jobs", "2"},
                           {{"DISPLAY", x.display()},
                            {"TMPDIR", (dir / "tmp").string()},
                            {"XDG_DATA_HOME", (dir / "data").string()},
                            {"XDG_CONFIG_HOME", (dir / "config").string()},
                            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                            // The demo's load beacon, which the dev server
                            // inherits from the script.
                            {"FENNIC_DEMO_LOAD_LOG", loaded.string()}},
                           output);
    auto diagnostics = [&] { return test::read_file(output) + "\n--- loads:\n" + test::read_file(loaded); };

    // The page has hydrated in the window and the shell has answered its
    // bridge call (plugin:app|version) from the dev server's origin. The
    // limit covers the program's first build.
    const std::string version = std::string(" version=") + app::identity::kVersion;
    ASSERT_TRUE(test::wait_until([&] { return test::read_file(loaded).find(version + "\n") != std::string::npos; },
                                 1800s))
        << diagnostics();
    const fs::path program = app / ".fennic/dev-build/fennic";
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
    ASSERT_TRUE(test::wait_until(
        [&] { return test::read_file(loaded).find(version + "-edited\n") != std::string::npos; }, 300s))
        << diagnostics();
    EXPECT_EQ(test::process_running(program), window) << "the edit restarted the program";

    // What runs now on the script's behalf: the dev server, the program and
    // everything they started (the engine's processes among them).
    const auto processes = all_processes();
    const auto tree = tree_of(dev.pid(), processes);
    // The sessions the script made for them (its own is the test's).
    std::set<pid_t> sessions;
    for (const pid_t pid : tree) sessions.insert(processes.at(pid).session);
    sessions.erase(processes.at(::getpid()).session);
    ASSERT_EQ(sessions.size(), 2u) << "the dev server and the program each in a session of its own\n" << shown(tree);
    ASSERT_EQ(tree.count(*window), 1u) << shown(tree);
    ASSERT_GE(tree.size(), 4u) << "the script, the dev server, the program and the engine's processes\n"
                               << shown(tree);

    dev.send_signal(SIGINT);
    EXPECT_EQ(dev.wait_for_exit(120s), 130) << diagnostics();
    auto left = [&] {
        std::set<pid_t> running;
        for (const auto& [pid, process] : all_processes()) {
            if (process.state == 'Z') continue;
            if (tree.count(pid) != 0 || sessions.count(process.session) != 0) running.insert(pid);
        }
        return running;
    };
    EXPECT_TRUE(test::wait_until([&] { return left().empty(); }, 60s)) << "still running:\n" << shown(left());
}

}  // namespace
}  // namespace fennic
