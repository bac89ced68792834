// Which process owns a listening socket, read from /proc: the kernel's socket
// tables give the inode of each listener, and every process's descriptor
// table shows which sockets it holds.
#include "sys/loopback.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "sys/linux/proc_files.h"

namespace fennic::sys {
namespace {

constexpr unsigned kTcpListen = 0x0A;

// Local addresses that accept a connection to 127.0.0.1, as /proc/net prints them.
bool answers_loopback(const std::string& hex_addr) {
    if (hex_addr.size() == 8) return hex_addr == "0100007F" || hex_addr == "00000000";
    // tcp6: the any-address, or 127.0.0.1 mapped into IPv6.
    return hex_addr == "00000000000000000000000000000000" ||
           hex_addr == "0000000000000000FFFF00000100007F";
}

void collect_listeners(const char* table, std::uint16_t port, std::set<unsigned long>& inodes) {
    for (const auto& socket : proc::read_tcp_table(table)) {
        if (socket.state != kTcpListen || socket.local_port != port) continue;
        if (!answers_loopback(socket.local_address)) continue;
        if (socket.inode != 0) inodes.insert(socket.inode);
    }
}

std::map<long, long> parent_map() {
    std::map<long, long> parents;
    for (const auto& stat : proc::read_all_stats()) parents[stat.pid] = stat.parent;
    return parents;
}

bool holds_socket(long pid, const std::set<unsigned long>& inodes) {
    for (const auto& target : proc::descriptor_targets(static_cast<pid_t>(pid))) {
        unsigned long inode = 0;
        if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1 && inodes.count(inode) != 0) return true;
    }
    return false;
}

}  // namespace

Result<ListenerOwner> loopback_listener_owned_by(std::uint16_t port, ProcessId pid) {
    std::set<unsigned long> inodes;
    collect_listeners("tcp", port, inodes);
    collect_listeners("tcp6", port, inodes);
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
        if (descends && holds_socket(candidate, inodes)) return ListenerOwner::ProcessOrDescendant;
    }
    return ListenerOwner::Other;
}

}  // namespace fennic::sys
