#include "support/linux/processes.h"

#include "app/application_loader.h"
#include "server/compile_cache.h"
#include "shell/gtk/page_call_server.h"
#include "shell/gtk/web_engine_loader.h"
#include "support/gtk/x11_windows.h"
#include "sys/linux/proc_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fennic::test {
namespace fs = std::filesystem;

// The condition is tested before the clock, so it runs at least once even with a zero limit. A
// call can pass the limit by about one sleep plus the time the condition itself takes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool process_alive(pid_t pid) {
    // A zombie has ended; only its parent has not collected it yet.
    const auto stat = sys::proc::read_stat(pid);
    // When no stat can be read, the process counts as ended.
    return stat && stat->state != 'Z';
}

std::vector<pid_t> child_pids(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& stat : sys::proc::read_all_stats()) {
        // Direct children only; a grandchild has another parent id and is left out.
        if (stat.parent == parent) children.push_back(stat.pid);
    }
    return children;
}

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& args, const EnvList& env,
                           const std::optional<fs::path>& output, const std::vector<std::string>& unset) {
    // The strings and pointer arrays are complete before fork(), because a child forked from a
    // multithreaded process must not allocate memory before exec. envp and argv point into the two
    // storage vectors, so neither vector may change once its pointers are taken.
    std::vector<std::string> env_storage;
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string entry(*p);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // An inherited variable is dropped when env or unset names it. With DISPLAY=:0 inherited
        // and DISPLAY given as :99, the child gets only DISPLAY=:99. A name in both lists still
        // ends up set, since the env entries are added afterwards without looking at unset.
        for (const auto& [key, value] : env) replaced = replaced || key == name;
        for (const auto& key : unset) replaced = replaced || key == name;
        if (!replaced) env_storage.push_back(entry);
    }
    for (const auto& [key, value] : env) env_storage.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_storage{program.string()};
    arg_storage.insert(arg_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : arg_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    // O_CLOEXEC closes this descriptor at exec, while the dup2 copies on 1 and 2 do not carry the
    // flag and stay open. O_TRUNC means that a second start with the same file discards the first
    // one's output.
    const int out_fd = output ? ::open(output->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                              : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int null_in = ::open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out_fd, 1);
        dup2(out_fd, 2);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process; 127 is also what a shell reports for a command it cannot find.
        _exit(127);
    }
    ::close(out_fd);
}

ChildProcess::~ChildProcess() {
    // A set status_ means that the child was already collected and its id may belong to another
    // process by now, so it must not be signalled. send_signal keeps the same rule.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    if (status_) return status_;
    // The result of wait_until is not needed, because status_ stays empty exactly when the child
    // was not collected in time.
    wait_until(
        [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // A child ended by SIGKILL (9) gives 137; one that calls exit(3) gives 3.
                status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            }
            return status_.has_value();
        },
        limit);
    return status_;
}

void ChildProcess::send_signal(int sig) {
    if (!status_) ::kill(pid_, sig);
}

namespace {

// One try at a server on the first free display; its number, or nothing when
// it ended before it named one.
std::optional<std::string> start_xvfb_once(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        const int null_fd = ::open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        const std::string fd_text = std::to_string(fds[1]);
        // -noreset: by default the server resets whenever its last client
        // disconnects, and a client that connects during the reset fails.
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
               "1920x1200x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return std::nullopt;
    }
    return number;
}

}  // namespace

Xvfb::Xvfb() {
    // Servers that start at the same moment (tests run side by side) can
    // both take the same free display from its lock file; the one that then
    // cannot listen ends without a number, and a new try finds the next one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (auto number = start_xvfb_once(pid_)) {
            display_ = ":" + *number;
            return;
        }
    }
    throw std::runtime_error("Xvfb did not start");
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

namespace {

// Starts openbox on the display; its output goes to `output`.
pid_t start_openbox(const std::string& display, int output) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(output, 1);
        dup2(output, 2);
        setenv("DISPLAY", display.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

WindowManager::WindowManager(const std::string& display) {
    char output_name[] = "/tmp/fennic-openbox-XXXXXX";
    // The file loses its name at once but lives on through the descriptor, so nothing stays in
    // /tmp however the test ends.
    const int output = ::mkstemp(output_name);
    if (output < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(output_name);
    pid_ = start_openbox(display, output);
    // Openbox announces itself on the root window once it manages the screen.
    wait_until([&] { return !process_alive(pid_) || window_manager_running(display); }, std::chrono::seconds(10));
    // The wait ends on an early exit, on success or after ten seconds; testing both conditions
    // again tells success from the other two.
    if (process_alive(pid_) && window_manager_running(display)) {
        ::close(output);
        return;
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::string said(4096, '\0');
    // The child's output descriptors share this one's file offset, which stands after the last
    // byte written. pread from offset 0 reads from the start regardless, up to 4096 bytes.
    const ssize_t n = ::pread(output, said.data(), said.size(), 0);
    said.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(output);
    throw std::runtime_error("openbox did not start: " + said);
}

WindowManager::~WindowManager() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

fs::path node_binary() {
    for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node"}) {
        std::error_code ec;
        // With an error code, a path that cannot be examined counts as absent instead of throwing.
        // /usr/bin wins when both exist.
        if (fs::exists(candidate, ec)) return fs::canonical(candidate);
    }
    throw std::runtime_error("node not found");
}

StagedBundle stage_bundle(const fs::path& dir, const std::optional<fs::path>& standalone,
                          const fs::path& executable) {
    StagedBundle bundle;
    bundle.dir = dir;
    bundle.exe = dir / "fennic";
    fs::create_directories(dir / "runtime" / "node");
    fs::copy_file(executable, bundle.exe, fs::copy_options::overwrite_existing);
    // The modules it loads from its own folder, when it has them (a program
    // with the application and the engine linked in has none).
    for (const char* name : {app::kApplicationModule, shell::gtk::kWebEngineModule}) {
        const fs::path module = executable.parent_path() / name;
        if (fs::exists(module)) fs::copy_file(module, dir / name, fs::copy_options::overwrite_existing);
    }
    // And the folder of its web processes' extension.
    const fs::path extension = executable.parent_path() / shell::gtk::kWebProcessFolder;
    if (fs::exists(extension)) fs::copy(extension, dir / shell::gtk::kWebProcessFolder, fs::copy_options::recursive);
    // And its icons, as a staged bundle carries them.
    const fs::path icons = executable.parent_path() / "icons";
    if (fs::exists(icons)) fs::copy(icons, dir / "icons", fs::copy_options::recursive);
    fs::create_symlink(node_binary(), dir / "runtime" / "node" / "node");
    // The preload that writes Node's compile cache, as a staged bundle has it.
    fs::copy_file(fs::path(FENNIC_SOURCE_DIR) / "src" / "server" / "node" / server::kCompileCachePreloadName,
                  dir / "runtime" / "node" / server::kCompileCachePreloadName);
    bundle.standalone = dir / ".next" / "standalone";
    if (standalone) {
        fs::create_directories(bundle.standalone.parent_path());
        fs::create_directory_symlink(*standalone, bundle.standalone);
    } else {
        fs::create_directories(bundle.standalone / ".next" / "static");
        fs::copy_file(fs::path(FENNIC_TEST_FIXTURES) / "server" / "server.js", bundle.standalone / "server.js");
    }
    return bundle;
}

std::optional<pid_t> process_running(const std::filesystem::path& exe) {
    for (const auto& stat : sys::proc::read_all_stats()) {
        const auto program = sys::proc::executable(stat.pid);
        // Paths are compared as written and no links are resolved here; the first match is
        // returned.
        if (program && *program == exe) return stat.pid;
    }
    return std::nullopt;
}

}  // namespace fennic::test
