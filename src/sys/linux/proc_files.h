#pragma once
// The kernel's process files under /proc, read in this one place: the state
// and parent of processes, their open descriptors, their executables and
// command lines, and the tables of TCP sockets.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace fennic::sys::proc {

struct ProcessStat {
    pid_t pid = 0;
    char state = '?';  // 'Z': ended, not yet collected by its parent
    pid_t parent = 0;
};

// The leading fields of a /proc/N/stat line, "N (comm) S PPID ...". The
// command name may hold blanks and parentheses, so the fields after it are
// counted from the last ')'.
std::optional<ProcessStat> parse_stat(std::string_view line);

// One process's stat; nothing when it has gone or cannot be read.
std::optional<ProcessStat> read_stat(pid_t pid);

// The stats of all processes that could be read, in no particular order.
std::vector<ProcessStat> read_all_stats();

// Where the process's open descriptors lead ("socket:[123]", a path, ...).
std::vector<std::string> descriptor_targets(pid_t pid);

// Where one descriptor of the process leads; empty when it is not open.
std::string descriptor_target(pid_t pid, int fd);

// The executable of the process (of this one for 0), links not resolved;
// the error is the system's message.
Result<std::filesystem::path> executable(pid_t pid = 0);

// The working folder of the process.
std::optional<std::filesystem::path> working_folder(pid_t pid);

// The NUL-separated entries of the process's command line and of the
// environment it started with (of this process for 0).
std::vector<std::string> command_line(pid_t pid = 0);
std::vector<std::string> start_environment(pid_t pid = 0);

// The entries of /proc/net/tcp or /proc/net/tcp6 (`table`: "tcp", "tcp6").
struct TcpSocket {
    std::string local_address;  // hexadecimal, as the kernel prints it
    unsigned local_port = 0;
    unsigned state = 0;  // 0x0A: listening
    unsigned long inode = 0;
};
std::vector<TcpSocket> read_tcp_table(const char* table);

}  // namespace fennic::sys::proc
