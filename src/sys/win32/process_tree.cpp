/*
 * Decides ancestry by walking up the parent ids of one process snapshot. Creation times are read
 * live at each step, so a process that ended after the snapshot also breaks the line.
 */
#include "sys/win32/process_tree.h"

#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <optional>

namespace fennic::sys::win32 {
namespace {

std::map<DWORD, DWORD> parent_map() {
    std::map<DWORD, DWORD> parents;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // An empty map makes the walk answer false at its first lookup.
    if (snapshot == INVALID_HANDLE_VALUE) return parents;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    }
    ::CloseHandle(snapshot);
    return parents;
}

std::optional<ULONGLONG> creation_time(DWORD pid) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL ok = ::GetProcessTimes(process, &created, &exited, &kernel, &user);
    ::CloseHandle(process);
    if (!ok) return std::nullopt;
    // Joining the two halves, high one first, lets creation times be compared as plain integers.
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

bool process_descends_from(unsigned long candidate, unsigned long ancestor) {
    if (candidate == ancestor) return true;
    const auto parents = parent_map();
    DWORD current = candidate;
    // The limit ends the walk even if reused ids form a loop.
    for (int depth = 0; depth < 64; ++depth) {
        const auto it = parents.find(current);
        if (it == parents.end() || it->second == 0 || it->second == current) return false;
        const auto child_created = creation_time(current);
        const auto parent_created = creation_time(it->second);
        // This check must precede the match below, or a later process holding the ancestor's id
        // would pass. Equal times are accepted.
        if (!child_created || !parent_created || *parent_created > *child_created) return false;
        // With parents 40 to 30 and 30 to 20, asking whether 40 descends from 20 matches on the
        // second step.
        if (it->second == ancestor) return true;
        current = it->second;
    }
    return false;
}

}  // namespace fennic::sys::win32
