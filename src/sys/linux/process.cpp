#include "sys/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "sys/linux/parent_death.h"
#include "sys/linux/proc_files.h"
#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"
#include "sys/process_run.h"

extern char** environ;

namespace fennic::sys {
namespace {

// What the child reports through the error pipe when it cannot run the program.
struct ChildFailure {
    int error;
};

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Only async-signal-safe calls from here on: this runs between fork and exec
// in a process that may have had other threads.
// `out_fd` and `err_fd`, when not -1, become the child's standard output and
// error instead of the null device.
[[noreturn]] void run_child(const SpawnOptions& options, const char* program, char* const* argv,
                            char* const* envp, int error_fd, pid_t parent, int out_fd, int err_fd) {
    auto fail = [error_fd](int code) {
        ChildFailure failure{code};
        write_all(error_fd, &failure, sizeof failure);
        _exit(127);
    };

    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    }

    if (options.detached) {
        if (setsid() < 0) fail(errno);
    } else if (options.own_process_group) {
        if (setpgid(0, 0) < 0) fail(errno);
    }
    if (options.kill_with_parent) {
        if (!kill_when_parent_ends()) fail(errno);
        // The parent may have died before the line above took effect.
        if (getppid() != parent) _exit(1);
    }

    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) fail(errno);
    for (int fd = 0; fd < 3; ++fd) {
        if (dup2(null_fd, fd) < 0) fail(errno);
    }
    if (null_fd > 2) ::close(null_fd);
    if (out_fd >= 0 && dup2(out_fd, 1) < 0) fail(errno);
    if (err_fd >= 0 && dup2(err_fd, 2) < 0) fail(errno);

    // Nothing but the three standard streams and the error pipe (which is
    // close-on-exec) may reach the program.
    const auto close_from = [](unsigned first, unsigned last) {
        if (first > last) return;
        if (syscall(SYS_close_range, first, last, 0) == 0) return;
        const long max_fd = sysconf(_SC_OPEN_MAX);
        for (long fd = first; fd <= last && fd < max_fd; ++fd) ::close(static_cast<int>(fd));
    };
    close_from(3, static_cast<unsigned>(error_fd) - 1);
    close_from(static_cast<unsigned>(error_fd) + 1, ~0U);

    if (options.working_dir && chdir(options.working_dir->c_str()) < 0) fail(errno);

    if (std::strchr(program, '/') != nullptr) {
        execve(program, argv, envp);
    } else {
        execvpe(program, argv, envp);
    }
    fail(errno);
    _exit(127);
}

}  // namespace

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

Environment current_environment() {
    Environment env;
    for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
        const char* eq = std::strchr(*p, '=');
        if (eq == nullptr) continue;
        env.emplace_back(std::string(*p, static_cast<std::size_t>(eq - *p)), std::string(eq + 1));
    }
    return env;
}

void set_variable(Environment& env, const std::string& name, const std::string& value) {
    remove_variable(env, name);
    env.emplace_back(name, value);
}

void remove_variable(Environment& env, const std::string& name) {
    std::erase_if(env, [&](const auto& entry) {
        return strcasecmp(entry.first.c_str(), name.c_str()) == 0;
    });
}

namespace {

ExitStatus exit_status_of(int wait_status) {
    if (WIFSIGNALED(wait_status)) return {ExitStatus::Kind::Signal, static_cast<std::uint32_t>(WTERMSIG(wait_status))};
    return {ExitStatus::Kind::Code, static_cast<std::uint32_t>(WEXITSTATUS(wait_status))};
}

// Starts the program with the given standard output and error (-1: the null
// device) and gives back its id.
Result<pid_t> start_process(const SpawnOptions& options, int out_fd, int err_fd) {
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    const std::string program = options.program.native();
    std::vector<std::string> arg_storage;
    arg_storage.push_back(program);
    arg_storage.insert(arg_storage.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& arg : arg_storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const Environment env = options.environment ? *options.environment : current_environment();
    std::vector<std::string> env_storage;
    for (const auto& [name, value] : env) env_storage.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) < 0) return make_error(errno_text(errno));

    const pid_t parent = ::getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return make_error(errno_text(err));
    }
    if (pid == 0) {
        ::close(pipe_fds[0]);
        run_child(options, program.c_str(), argv.data(), envp.data(), pipe_fds[1], parent, out_fd, err_fd);
    }

    ::close(pipe_fds[1]);
    if (options.own_process_group && !options.detached) {
        // Also set it from this side, so that killing the group right after
        // spawn cannot miss a child that has not run yet.
        setpgid(pid, pid);
    }
    ChildFailure failure{0};
    ssize_t n;
    do {
        n = ::read(pipe_fds[0], &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return make_error(errno_text(failure.error));
    }
    return pid;
}

}  // namespace

Result<Child> spawn(const SpawnOptions& options) {
    FENNIC_TRY(pid, start_process(options, -1, -1));
    Child child;
    child.id = *pid;
    return child;
}

Result<FinishedRun> run_capturing_errors(const SpawnOptions& options) {
    const SpawnOptions plain = run_options(options);

    int out[2];
    if (pipe2(out, O_CLOEXEC) < 0) return make_error(errno_text(errno));
    UniqueFd out_read(out[0]);
    UniqueFd out_write(out[1]);
    int err[2];
    if (pipe2(err, O_CLOEXEC) < 0) return make_error(errno_text(errno));
    UniqueFd err_read(err[0]);
    UniqueFd err_write(err[1]);

    auto pid = start_process(plain, out_write.get(), err_write.get());
    // Only the child may hold the write ends, so that reading ends when it does.
    out_write.reset();
    err_write.reset();
    if (!pid) return make_error(pid.error());

    // Both pipes are drained together: a program that fills one while this
    // side waits on the other would otherwise never end.
    FinishedRun run;
    pollfd streams[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(streams, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;  // what was read is kept; the wait below still collects the child
        }
        for (pollfd& stream : streams) {
            if (stream.fd < 0 || stream.revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                stream.fd = -1;  // poll skips it from now on
                --open_streams;
                continue;
            }
            if (&stream == &streams[1]) run.standard_error.append(buffer, static_cast<std::size_t>(n));
        }
    }
    out_read.reset();
    err_read.reset();

    int status = 0;
    while (waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return make_error(errno_text(errno));
    }
    run.status = exit_status_of(status);
    return run;
}

Result<std::optional<ExitStatus>> try_wait(Child& child) {
    if (child.id <= 0 || child.reaped) return make_error(errno_text(ECHILD));
    const auto pid = static_cast<pid_t>(child.id);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return make_error(errno_text(errno));
    if (r == 0) return std::optional<ExitStatus>{};
    child.reaped = true;
    return std::optional<ExitStatus>{exit_status_of(status)};
}

void kill_and_wait(Child& child, bool whole_group) {
    if (child.id <= 0) return;
    const auto pid = static_cast<pid_t>(child.id);
    // A reaped leader's group may still have members; the id cannot have been
    // reused as a group id while any of them lives.
    if (whole_group) ::kill(-pid, SIGKILL);
    if (!child.reaped) {
        ::kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    child.id = -1;
    child.reaped = false;
}

// This process's children, from the kernel's process files.
std::vector<ProcessId> child_process_ids() {
    std::vector<ProcessId> children;
    const pid_t self = ::getpid();
    for (const auto& stat : proc::read_all_stats()) {
        if (stat.parent == self) children.push_back(stat.pid);
    }
    return children;
}

}  // namespace fennic::sys
