// Which process owns a listening socket, from the system's TCP tables (they
// name each listener's owning process) and the process tree.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sys/loopback.h"
#include "sys/win32/process_tree.h"
#include "sys/win32/system_error.h"

namespace fennic::sys {
namespace {

// The owners of the listeners on `port` that answer 127.0.0.1, from the table
// of one address family. The table may grow between the size query and the
// read, so the read is retried.
Result<std::set<DWORD>> listener_owners(ULONG family, std::uint16_t port) {
    std::vector<unsigned char> buffer(16 * 1024);
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        rc = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (rc == ERROR_INSUFFICIENT_BUFFER) buffer.resize(size + 4096);
    }
    if (rc != NO_ERROR) return make_error("the TCP listener table could not be read: " + win32::system_error_text(rc));

    // The tables hold ports in network byte order in the low 16 bits.
    const DWORD wanted = ::htons(port);
    std::set<DWORD> owners;
    if (family == AF_INET) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            const DWORD local = row.dwLocalAddr;
            if ((row.dwLocalPort & 0xFFFF) != wanted) continue;
            if (local != ::htonl(INADDR_LOOPBACK) && local != ::htonl(INADDR_ANY)) continue;
            owners.insert(row.dwOwningPid);
        }
    } else {
        // The any-address of a dual-stack socket, or 127.0.0.1 mapped into IPv6.
        static const unsigned char any[16] = {};
        static const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const auto& row = table->table[i];
            if ((row.dwLocalPort & 0xFFFF) != wanted) continue;
            if (std::memcmp(row.ucLocalAddr, any, 16) != 0 && std::memcmp(row.ucLocalAddr, mapped, 16) != 0) continue;
            owners.insert(row.dwOwningPid);
        }
    }
    return owners;
}

}  // namespace

Result<ListenerOwner> loopback_listener_owned_by(std::uint16_t port, ProcessId pid) {
    FENNIC_TRY(owners, listener_owners(AF_INET, port));
    // IPv6 is optional on a machine; its table only adds dual-stack listeners.
    if (auto v6 = listener_owners(AF_INET6, port)) owners->insert(v6->begin(), v6->end());
    if (owners->empty()) return make_error("no listening socket found on 127.0.0.1:" + std::to_string(port));
    if (pid < 0 || pid > 0xFFFFFFFFLL) return ListenerOwner::Other;

    // Id 0 is the idle process, which owns nothing: it stands for an owner
    // that the system did not report (Wine 8 reports none at all).
    bool unknown_owner = false;
    for (const DWORD owner : *owners) {
        if (owner == 0) {
            unknown_owner = true;
            continue;
        }
        if (win32::process_descends_from(owner, static_cast<DWORD>(pid))) return ListenerOwner::ProcessOrDescendant;
    }
    return unknown_owner ? ListenerOwner::NotReported : ListenerOwner::Other;
}

}  // namespace fennic::sys
