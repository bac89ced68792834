// Which process owns a listening socket: the kernel's socket diagnostics (or,
// without them, its socket tables in /proc) give the inode of each listener,
// and every process's descriptor table in /proc shows which sockets it holds.
#include "sys/loopback.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "sys/linux/proc_files.h"
#include "sys/linux/socket_diag.h"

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

bool answers_loopback(const diag::Listener& listener) {
    static constexpr unsigned char kAny6[16] = {};
    static constexpr unsigned char kMapped6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    static constexpr unsigned char kLoopback4[4] = {127, 0, 0, 1};
    static constexpr unsigned char kAny4[4] = {};
    const auto is = [&listener](const unsigned char* bytes, std::size_t size) {
        return listener.address.size() == size && std::memcmp(listener.address.data(), bytes, size) == 0;
    };
    return listener.ipv6 ? is(kAny6, 16) || is(kMapped6, 16) : is(kLoopback4, 4) || is(kAny4, 4);
}

std::set<unsigned long> loopback_listener_inodes(std::uint16_t port) {
    std::set<unsigned long> inodes;
    if (auto listeners = diag::tcp_listeners_on(port)) {
        for (const auto& listener : *listeners) {
            if (listener.inode != 0 && answers_loopback(listener)) inodes.insert(listener.inode);
        }
        return inodes;
    }
    collect_listeners("tcp", port, inodes);
    collect_listeners("tcp6", port, inodes);
    return inodes;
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
    const auto inodes = loopback_listener_inodes(port);
    if (inodes.empty()) return make_error("no listening socket found on 127.0.0.1:" + std::to_string(port));

    // Nearly always the child itself holds the listener; asking it alone
    // spares reading every process's stat, which on a busy system costs
    // more than the rest of the readiness wait's turn.
    if (holds_socket(static_cast<long>(pid), inodes)) return ListenerOwner::ProcessOrDescendant;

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
