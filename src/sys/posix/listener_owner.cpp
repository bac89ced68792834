// Which process owns a listening socket, read from /proc: the kernel's socket
// tables give the inode of each listener, and every process's descriptor
// table shows which sockets it holds.
#include "sys/loopback.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace fennic::sys {
namespace {

constexpr int kTcpListen = 0x0A;

// Local addresses that accept a connection to 127.0.0.1, as /proc/net prints them.
bool answers_loopback(const std::string& hex_addr) {
    if (hex_addr.size() == 8) return hex_addr == "0100007F" || hex_addr == "00000000";
    // tcp6: the any-address, or 127.0.0.1 mapped into IPv6.
    return hex_addr == "00000000000000000000000000000000" ||
           hex_addr == "0000000000000000FFFF00000100007F";
}

// Adds to the set instead of replacing it, so that the IPv4 and IPv6 tables can be gathered into
// one. A table that cannot be opened adds nothing.
void collect_listeners(const char* table, std::uint16_t port, std::set<unsigned long>& inodes) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // The queue pair and the timer pair are each joined by a colon and read as one word, which
        // makes the inode the tenth field.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        if (std::strtol(state.c_str(), nullptr, 16) != kTcpListen) continue;
        // The port is in hexadecimal: 1F90 after the colon is 8080.
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        if (!answers_loopback(local.substr(0, colon))) continue;
        if (inode != 0) inodes.insert(inode);
    }
}

// Maps each process id to its parent's. Processes come and go during the scan: one that ends
// before its stat file is read yields an empty line and is left out.
std::map<long, long> parent_map() {
    std::map<long, long> parents;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return parents;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are numbers from end to end are processes; /proc holds other entries
        // too.
        if (end == entry->d_name || *end != '\0') continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string content;
        std::getline(stat, content);
        // The command name in parentheses may hold blanks; fields follow the last ')'.
        const auto close = content.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(content.substr(close + 1));
        std::string state;
        long ppid = 0;
        if (rest >> state >> ppid) parents[pid] = ppid;
    }
    closedir(dir);
    return parents;
}

// Each open socket appears in the fd folder as a link reading "socket:[inode]". A process that has
// ended, or whose folder this user may not read, counts as not holding the socket.
bool holds_socket(long pid, const std::set<unsigned long>& inodes) {
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fd_dir.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (!found) {
        dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        char target[64];
        const std::string link = fd_dir + "/" + entry->d_name;
        // readlink adds no terminator, so one byte is kept free for it. The entries "." and ".."
        // are not links, fail here and are skipped.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode) != 0) found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace

// True when the process itself or one of its descendants holds the listener, so a server started
// through a shell still counts: if 100 started 120 and 120 started 130, a socket held by 130
// belongs to 100. An error means nobody listens on the port, while false means no holder was found
// below the process.
Result<bool> loopback_listener_owned_by(std::uint16_t port, ProcessId pid) {
    std::set<unsigned long> inodes;
    collect_listeners("/proc/net/tcp", port, inodes);
    collect_listeners("/proc/net/tcp6", port, inodes);
    if (inodes.empty()) return make_error("no listening socket found on 127.0.0.1:" + std::to_string(port));

    const auto parents = parent_map();
    for (const auto& [candidate, parent] : parents) {
        // Walk up from each process; stop at the root or after a cycle-safe bound.
        long current = candidate;
        bool descends = false;
        for (int depth = 0; depth < 64 && current > 0; ++depth) {
            if (current == pid) {
                descends = true;
                break;
            }
            const auto it = parents.find(current);
            if (it == parents.end()) break;
            current = it->second;
        }
        // The ancestry is tested first, so descriptor folders are read for descendants only.
        if (descends && holds_socket(candidate, inodes)) return true;
    }
    return false;
}

}  // namespace fennic::sys
