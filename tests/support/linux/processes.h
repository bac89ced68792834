#pragma once
// Processes that tests start: an Xvfb display of their own, the real fennic
// executable with a staged bundle. Each object ends only the process it
// started, by its id.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennic::test {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Polls the condition every 50 ms until it holds or the limit passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

bool process_alive(pid_t pid);

// Starts a program with this process's environment plus the given
// variables; its standard output and error go to the given file (or nowhere).
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args, const EnvList& env,
                 const std::optional<std::filesystem::path>& output = std::nullopt,
                 const std::vector<std::string>& unset = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code, or 128 + signal number; nothing when it is still running at the limit.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    void send_signal(int sig);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// An X server on a free display number, for one test.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A real window manager (Openbox) on a test's display, for what only a
// window manager does: minimising, raising, tracking the active window.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    pid_t pid_ = -1;
};

// A bundle folder laid out as the program finds it beside the executable:
// fennic (with its web engine module, when it has one), runtime/node/node
// and .next/standalone with server.js and .next/static. The server is the tiny fixture server unless another
// standalone folder is given.
struct StagedBundle {
    std::filesystem::path dir;
    std::filesystem::path exe;
    std::filesystem::path standalone;
};
StagedBundle stage_bundle(const std::filesystem::path& dir,
                          const std::optional<std::filesystem::path>& standalone = std::nullopt,
                          const std::filesystem::path& executable = FENNIC_EXECUTABLE);

// The machine's node, links resolved.
std::filesystem::path node_binary();

// The process that runs this executable file, if any.
std::optional<pid_t> process_running(const std::filesystem::path& exe);

// Ids of the processes whose parent is the given process.
std::vector<pid_t> child_pids(pid_t parent);

}  // namespace fennic::test
