/*
 * Reads /proc in two ways: text files are read whole and then parsed, and symbolic links are read
 * for their text without being followed. The lists of processes and descriptors come from walking
 * the numbered entries of a folder and reading each one. A process can end between those two
 * steps, so an entry that cannot be read is left out instead of failing the whole list.
 */
#include "sys/linux/proc_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "sys/posix/unique_fd.h"

namespace fennic::sys::proc {
namespace fs = std::filesystem;

namespace {

std::string folder_of(pid_t pid) { return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid); }

// The whole file, read with a descriptor that no child started meanwhile by
// another thread can inherit. Files under /proc report no size, so it is
// read to its end.
std::string read_small_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string content;
    if (!fd.valid()) return content;
    char buffer[4096];
    for (;;) {
        // A signal only repeats the read. Any other error ends it and keeps what has arrived; a
        // file that cannot be opened looks the same as an empty one.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

// A NUL ends an entry rather than separating two: "a\0b\0" gives "a" and "b" with no empty third,
// while "a\0\0b" keeps the empty one in the middle. A last entry without its NUL counts too.
std::vector<std::string> nul_separated(const std::string& content) {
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

// The entries of a /proc folder whose names are numbers.
template <typename Visit>
void for_each_numbered_entry(const std::string& folder, Visit visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // The whole name must be a number, which skips ".", ".." and names such as "self".
        if (end == entry->d_name || *end != '\0') continue;
        visit(number);
    }
    ::closedir(dir);
}

}  // namespace

// For "42 (a) b) S 7" the head is "42" and the rest " S 7", because the last ')' closes the name.
// An empty line, as read_stat passes on for a process that has gone, has neither mark and gives
// nothing.
std::optional<ProcessStat> parse_stat(std::string_view line) {
    const auto open = line.find(" (");
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcessStat stat;
    std::istringstream head{std::string(line.substr(0, open))};
    long pid = 0;
    if (!(head >> pid) || pid <= 0) return std::nullopt;
    std::istringstream rest{std::string(line.substr(close + 1))};
    long parent = -1;
    // Parent 0 is accepted, since the first process has no parent; -1 only marks a value that was
    // not read.
    if (!(rest >> stat.state >> parent) || parent < 0) return std::nullopt;
    stat.pid = static_cast<pid_t>(pid);
    stat.parent = static_cast<pid_t>(parent);
    return stat;
}

std::optional<ProcessStat> read_stat(pid_t pid) { return parse_stat(read_small_file(folder_of(pid) + "/stat")); }

std::vector<ProcessStat> read_all_stats() {
    std::vector<ProcessStat> stats;
    for_each_numbered_entry("/proc", [&](long pid) {
        if (auto stat = read_stat(static_cast<pid_t>(pid))) stats.push_back(*stat);
    });
    return stats;
}

std::string descriptor_target(pid_t pid, int fd) {
    std::error_code ec;
    // The link is read, not resolved, because a text such as "socket:[123]" names no file that
    // could be followed.
    const fs::path target = fs::read_symlink(folder_of(pid) + "/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : target.string();
}

// When a process lists itself, the descriptor opened for walking the folder is among the entries.
std::vector<std::string> descriptor_targets(pid_t pid) {
    std::vector<std::string> targets;
    for_each_numbered_entry(folder_of(pid) + "/fd", [&](long fd) {
        std::string target = descriptor_target(pid, static_cast<int>(fd));
        if (!target.empty()) targets.push_back(std::move(target));
    });
    return targets;
}

Result<fs::path> executable(pid_t pid) {
    std::error_code ec;
    // Once the file has been removed the kernel adds " (deleted)" to this link's text, and it is
    // returned that way.
    fs::path exe = fs::read_symlink(folder_of(pid) + "/exe", ec);
    if (ec) return make_error(ec.message());
    return exe;
}

std::optional<fs::path> working_folder(pid_t pid) {
    std::error_code ec;
    fs::path folder = fs::read_symlink(folder_of(pid) + "/cwd", ec);
    if (ec) return std::nullopt;
    return folder;
}

// A process that has ended but is not yet collected has an empty command line, so the list is
// empty.
std::vector<std::string> command_line(pid_t pid) { return nul_separated(read_small_file(folder_of(pid) + "/cmdline")); }

std::vector<std::string> start_environment(pid_t pid) {
    return nul_separated(read_small_file(folder_of(pid) + "/environ"));
}

std::vector<TcpSocket> read_tcp_table(const char* table) {
    std::vector<TcpSocket> sockets;
    std::istringstream lines(read_small_file(std::string("/proc/net/") + table));
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
        std::istringstream fields(line);
        // The fields before the inode are read as text just to count past them; each pair joined
        // by a colon is a single field.
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
              inode)) {
            continue;
        }
        // "0100007F:1F90" splits into the address as printed and port 0x1F90, which is 8080; the
        // state is hexadecimal as well.
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        TcpSocket socket;
        socket.local_address = local.substr(0, colon);
        socket.local_port = static_cast<unsigned>(std::strtoul(local.c_str() + colon + 1, nullptr, 16));
        socket.state = static_cast<unsigned>(std::strtoul(state.c_str(), nullptr, 16));
        socket.inode = inode;
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

}  // namespace fennic::sys::proc
