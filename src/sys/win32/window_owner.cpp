/*
 * Goes from a window to its process, then to that process's token and user SID, and compares the
 * SID with this process's own. A failed step on either side ends in false.
 */
#include "sys/win32/window_owner.h"

#include <optional>
#include <vector>

namespace fennic::sys::win32 {
namespace {

// The TOKEN_USER of a process, in a buffer that holds its SID too.
std::optional<std::vector<unsigned char>> process_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    // Called without a buffer just to learn the size, since SIDs vary in length; a size still 0
    // afterwards counts as failure.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool read = size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    if (!read) return std::nullopt;
    return buffer;
}

// The SID pointer leads into the vector's own bytes, so it holds only while that vector lives and
// is not resized.
PSID sid_of(std::vector<unsigned char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

}  // namespace

bool window_of_same_user(HWND window) {
    DWORD owner = 0;
    if (::GetWindowThreadProcessId(window, &owner) == 0 || owner == 0) return false;
    if (owner == ::GetCurrentProcessId()) return true;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
    if (process == nullptr) return false;
    auto theirs = process_user(process);
    ::CloseHandle(process);
    auto ours = process_user(::GetCurrentProcess());
    return theirs && ours && ::EqualSid(sid_of(*theirs), sid_of(*ours));
}

}  // namespace fennic::sys::win32
