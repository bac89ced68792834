/*
 * Checks who may access a folder by reading its access list (DACL). The list becomes a map from
 * each account's SID text to its granted rights, and the current user's SID is put into the same
 * text form so that the two can be compared. A list that is absent or can't be read becomes a
 * placeholder entry, which fails the check and shows up in its message.
 */
#include "support/win32/folder_access.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace fennic::test {
namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> current_user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    // The first call has no buffer and only reports the size needed; if it reports none, size
    // stays 0 and the result is empty.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    if (!got) return {};
    // The SID lies inside `user`, which goes on return, and its length varies, so its bytes are
    // copied out.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(bytes, bytes + ::GetLengthSid(sid));
}

}  // namespace

std::map<std::wstring, DWORD> admitted(const fs::path& folder) {
    std::map<std::wstring, DWORD> accounts;
    // Points into the descriptor's memory, so only the descriptor is freed, and only after the
    // loop has read the entries.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        accounts[L"(the access list cannot be read)"] = 0;
        return accounts;
    }
    // A null list grants everyone full access, while a list with no entries admits nobody and
    // leaves the map empty.
    if (dacl == nullptr) {
        accounts[L"(no list: everyone)"] = FILE_ALL_ACCESS;
    } else {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* entry = nullptr;
            if (!::GetAce(dacl, i, &entry)) continue;
            const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            // Deny entries are skipped, so a mask holds what was granted, not the effective
            // access.
            if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            wchar_t* text = nullptr;
            ::ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &text);
            // One account can have several entries, so their rights are combined: 0x1 and 0x2 give
            // 0x3.
            accounts[text != nullptr ? text : L"?"] |= allowed->Mask;
            ::LocalFree(text);
        }
    }
    ::LocalFree(descriptor);
    return accounts;
}

std::wstring current_user() {
    const auto sid = current_user_sid();
    if (sid.empty()) return L"";
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(const_cast<unsigned char*>(sid.data()), &text);
    std::wstring user = text != nullptr ? text : L"";
    ::LocalFree(text);
    return user;
}

std::string listed(const std::map<std::wstring, DWORD>& accounts) {
    std::string text;
    // SID text is plain ASCII, so narrowing it character by character loses nothing.
    for (const auto& [sid, mask] : accounts) text += std::string(sid.begin(), sid.end()) + " ";
    return text;
}

::testing::AssertionResult only_the_user_admitted(const fs::path& folder) {
    const std::wstring user = current_user();
    const auto accounts = admitted(folder);
    const auto own = accounts.find(user);
    if (user.empty() || own == accounts.end()) {
        return ::testing::AssertionFailure() << "the user is not admitted to " << folder << ": " << listed(accounts);
    }
    // Every bit of full access must be there; an overlap is not enough.
    if ((own->second & FILE_ALL_ACCESS) != FILE_ALL_ACCESS) {
        return ::testing::AssertionFailure() << "the user lacks full access to " << folder;
    }
    for (const auto& [sid, mask] : accounts) {
        // The system account may be listed with whatever rights, or be absent.
        if (sid != user && sid != kSystemAccount) {
            return ::testing::AssertionFailure() << "also admitted to " << folder << ": " << listed(accounts);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace fennic::test
