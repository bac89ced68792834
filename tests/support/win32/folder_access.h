#pragma once
// Who a folder's access list lets in, for the tests of folders that only
// their user may enter.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fennic::test {

// The system account, which may enter every folder anyway.
inline const std::wstring kSystemAccount = L"S-1-5-18";

// The running user's account as a SID string (empty when it cannot be read).
std::wstring current_user();

// The accounts that a folder's access list lets in, as SID strings, with
// the rights each is granted.
std::map<std::wstring, DWORD> admitted(const std::filesystem::path& folder);

// The accounts, for a failure message.
std::string listed(const std::map<std::wstring, DWORD>& accounts);

// Whether the folder lets in the user alone, with full access (Windows keeps
// the list as given; Wine keeps only owner-only permission bits and shows
// them as the user and the system account).
::testing::AssertionResult only_the_user_admitted(const std::filesystem::path& folder);

}  // namespace fennic::test
