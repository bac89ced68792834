// Private folders and files, the lock between holders and large buffers,
// against the real Windows functions.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/win32/links.h"
#include "sys/file_lock.h"
#include "sys/large_buffer.h"
#include "sys/private_files.h"

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Creates private folders and files, locks and large buffers, and checks them through direct
// Windows calls instead of through the functions under test. Access lists are read back as maps
// from SID text to rights and compared with the SID of the process token. A second file handle
// plays the rival lock holder, and page states show whether memory was given back.
std::vector<unsigned char> current_user_sid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The first call has no buffer and serves only to report the size needed; the second fills a
    // buffer of that size.
    std::vector<unsigned char> user(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    // The Sid pointer leads into the user buffer, so the bytes are copied out before that buffer
    // goes out of scope.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(bytes, bytes + ::GetLengthSid(sid));
}

// The accounts that a folder's access list lets in, as SID strings, with
// the rights each is granted.
std::map<std::wstring, DWORD> admitted(const fs::path& folder) {
    std::map<std::wstring, DWORD> accounts;
    PACL dacl = nullptr;
    // dacl will point into the block returned here, so this block is the one to free, and only
    // after the entries have been read.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // A missing list grants everyone full access, unlike an empty list, which admits nobody. It
    // gets an entry of its own so that it cannot pass for an empty one.
    if (dacl == nullptr) {
        accounts[L"(no list: everyone)"] = FILE_ALL_ACCESS;
    } else {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* entry = nullptr;
            if (!::GetAce(dacl, i, &entry)) continue;
            const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            // Entries of other types, such as denials, are skipped: the map tells who is let in,
            // not the effective rights.
            if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            wchar_t* text = nullptr;
            ::ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &text);
            // One account may have several entries, so their rights are combined: masks 1 and 2
            // give 3.
            accounts[text != nullptr ? text : L"?"] |= allowed->Mask;
            ::LocalFree(text);
        }
    }
    ::LocalFree(descriptor);
    return accounts;
}

// Gives the user in the same text form as the keys of admitted(), so the two can be compared
// directly.
std::wstring current_user() {
    const auto sid = current_user_sid();
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(const_cast<unsigned char*>(sid.data()), &text);
    std::wstring user = text != nullptr ? text : L"";
    ::LocalFree(text);
    return user;
}

std::string listed(const std::map<std::wstring, DWORD>& accounts) {
    std::string text;
    // SID strings are plain ASCII, so copying them character by character into a narrow string
    // loses nothing.
    for (const auto& [sid, mask] : accounts) text += std::string(sid.begin(), sid.end()) + " ";
    return text;
}

// The folder lists the user alone (Windows keeps the list as given; Wine
// keeps only owner-only permission bits and shows them as the user and the
// system account, which may enter every folder anyway). A plain folder
// beside it shows what is kept out.
TEST(Win32PrivateFiles, APrivateFolderAdmitsOnlyItsUser) {
    TempDir dir;
    const auto made = make_private_dir(dir.path(), "fennic-update-");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->parent_path(), dir.path());
    // With start position 0, rfind can match only at the beginning, so 0 means that the name
    // starts with the prefix.
    EXPECT_EQ(made->filename().string().rfind("fennic-update-", 0), 0u);
    EXPECT_GT(made->filename().string().size(), std::string("fennic-update-").size());
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_TRUE(fs::is_empty(*made));

    const std::wstring user = current_user();
    const std::wstring system = L"S-1-5-18";
    auto accounts = admitted(*made);
    // Has to come before accounts[user] below, which would itself insert a missing user with no
    // rights.
    ASSERT_TRUE(accounts.count(user)) << listed(accounts);
    EXPECT_EQ(accounts[user] & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    for (const auto& [sid, mask] : accounts) {
        EXPECT_TRUE(sid == user || sid == system) << "also admitted: " << listed(accounts);
    }

    fs::create_directory(dir / "plain");
    // The control for the check above: what remains after removing the user and the system account
    // are others that a plain folder admits, which shows that admitted() can see them.
    auto plain = admitted(dir / "plain");
    plain.erase(user);
    plain.erase(system);
    EXPECT_FALSE(plain.empty()) << "a plain folder should admit others too";

    // The same parent and prefix again must give a different folder, so the part after the prefix
    // has to vary.
    const auto second = make_private_dir(dir.path(), "fennic-update-");
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*second, *made);
    // A missing parent is an error; it is not created along the way.
    EXPECT_FALSE(make_private_dir(dir / "missing", "x-"));
}

TEST(Win32PrivateFiles, APrivateFileIsAlwaysANewOne) {
    TempDir dir;
    {
        auto file = PrivateFile::create(dir / "download.bin");
        ASSERT_TRUE(file) << file.error();
        ASSERT_TRUE(file->write("part one, "));
        // A second, much larger write must follow on from the first: 10 + 200000 bytes in the
        // file.
        ASSERT_TRUE(file->write(std::string(200000, 'x')));
        ASSERT_TRUE(file->close());
    }
    EXPECT_EQ(read_file(dir / "download.bin"), "part one, " + std::string(200000, 'x'));

    // An existing file is never opened, not even one this object made.
    write_file(dir / "existing.bin", "keep");
    // One name was written by the test and the other by PrivateFile itself; both must be refused.
    for (const char* name : {"existing.bin", "download.bin"}) {
        const auto again = PrivateFile::create(dir / name);
        ASSERT_FALSE(again) << name;
        EXPECT_NE(again.error().find("cannot create "), std::string::npos) << again.error();
    }
    EXPECT_EQ(read_file(dir / "existing.bin"), "keep");
}

TEST(Win32PrivateFiles, APrivateFileIsNeverCreatedThroughALink) {
    TempDir dir;
    std::string why;
    if (!test::make_symlink(dir / "link.bin", dir / "target.bin", false, why)) GTEST_SKIP() << why;
    // The link's target does not exist, so a creation that followed the link would succeed and
    // leave target.bin behind.
    EXPECT_FALSE(PrivateFile::create(dir / "link.bin"));
    EXPECT_FALSE(fs::exists(dir / "target.bin"));
}

TEST(Win32PrivateFiles, FolderWritableTellsFoldersThatTakeNewEntries) {
    TempDir dir;
    write_file(dir / "file.txt", "x");
    EXPECT_TRUE(folder_writable(dir.path()));
    EXPECT_FALSE(folder_writable(dir / "missing"));
    EXPECT_FALSE(folder_writable(dir / "file.txt"));
    // The probe leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A second handle on the lock file, trying the whole range without waiting:
// Windows locks belong to the handle, so this stands for any other holder.
bool lockable_by_another_handle(const fs::path& path) {
    // Sharing is allowed in full, so that opening succeeds beside the holder and the lock alone
    // decides the result.
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    // The zeroed offset starts the range at byte 0, and MAXDWORD in both halves of the length
    // makes it cover the whole file.
    OVERLAPPED whole{};
    const bool locked = ::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                     MAXDWORD, &whole) != 0;
    ::CloseHandle(other);
    // Closing the handle has already given up a lock won here, so a successful try does not block
    // later takers.
    return locked;
}

TEST(Win32FileLock, TheLockExcludesEveryOtherHolderUntilReleased) {
    TempDir dir;
    const fs::path path = dir / "state.json.lock";
    auto lock = lock_file(path);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(lockable_by_another_handle(path));
    lock->reset();
    EXPECT_TRUE(lockable_by_another_handle(path));
}

TEST(Win32FileLock, ASecondTakerWaitsForTheFirst) {
    TempDir dir;
    const fs::path path = dir / "state.json.lock";
    auto first = lock_file(path);
    ASSERT_TRUE(first) << first.error();

    std::atomic<bool> released{false};
    std::atomic<bool> second_saw_release{false};
    std::atomic<bool> second_ok{false};
    std::thread second([&] {
        auto lock = lock_file(path);
        // Results are stored in atomics and checked by the main thread after the join; the lock
        // itself is let go when the lambda ends.
        second_ok = static_cast<bool>(lock);
        second_saw_release = released.load();
    });
    // The second taker cannot have the lock while the first holds it, so it
    // can only come back after the release below.
    EXPECT_FALSE(lockable_by_another_handle(path));
    // Set before the reset: in the other order the second taker could get the lock and still read
    // false.
    released = true;
    first->reset();
    second.join();
    EXPECT_TRUE(second_ok);
    EXPECT_TRUE(second_saw_release);
}

TEST(Win32LargeBuffer, BuffersAreCommittedWritableAndGivenBackWhole) {
    // The sizes are the threshold itself, an exact 5 MiB, and 3 MiB + 123 bytes, which does not
    // end on a page boundary.
    for (const std::size_t size : {kLargeBufferThreshold, std::size_t{5} << 20, (std::size_t{3} << 20) + 123}) {
        auto* memory = static_cast<unsigned char*>(allocate_large_buffer(size));
        ASSERT_NE(memory, nullptr);
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(::VirtualQuery(memory, &info, sizeof(info)), 0u);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
        EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
        EXPECT_GE(info.RegionSize, size);
        std::memset(memory, 0x5a, size);
        EXPECT_EQ(memory[size - 1], 0x5a);
        prefer_huge_pages(memory, size);
        free_large_buffer(memory, size);
        ASSERT_NE(::VirtualQuery(memory, &info, sizeof(info)), 0u);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE)) << size;
    }
    // Through the allocator, as payload buffers are held.
    std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>> buffer(std::size_t{4} << 20);
    buffer.back() = 7;
    buffer.resize(std::size_t{9} << 20);
    // The last byte of the old 4 MiB must still be there after the move to 9 MiB.
    EXPECT_EQ(buffer[(std::size_t{4} << 20) - 1], 7);
}

}  // namespace
}  // namespace fennic::sys
