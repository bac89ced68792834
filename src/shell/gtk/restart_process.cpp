// Starting the program anew on Linux: the running image is replaced by a
// fresh one of the same executable, with the arguments and the environment
// the process started with. Nothing of this process survives the exec but
// its id: every descriptor is closed on the way, and the signal mask is
// cleared.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/application.h"

namespace fennic::shell {
namespace {

// The NUL-separated entries of a /proc file.
std::vector<std::string> nul_separated(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> entries;
    std::string::size_type start = 0;
    while (start < content.size()) {
        auto end = content.find('\0', start);
        if (end == std::string::npos) end = content.size();
        entries.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::string system_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

}  // namespace

Result<void> restart_process() {
    std::vector<std::string> args = nul_separated("/proc/self/cmdline");
    std::vector<std::string> env = nul_separated("/proc/self/environ");
    if (args.empty()) return make_error("Failed to restart: the command line cannot be read");

    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Whatever is still open (the display connection, sockets, the web
    // engine's channels) must not reach the new image.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execve("/proc/self/exe", argv.data(), envp.data());
    return make_error("Failed to restart: " + system_error(errno));
}

}  // namespace fennic::shell
