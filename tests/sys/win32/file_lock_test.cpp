// The lock between holders, against the real Windows functions.
#include "sys/file_lock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace fennic::sys {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// A second handle on the lock file, trying the whole range without waiting:
// Windows locks belong to the handle, so this stands for any other holder.
bool lockable_by_another_handle(const fs::path& path) {
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    const bool locked = ::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                     MAXDWORD, &whole) != 0;
    ::CloseHandle(other);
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
        second_ok = static_cast<bool>(lock);
        second_saw_release = released.load();
    });
    // The second taker cannot have the lock while the first holds it, so it
    // can only come back after the release below.
    EXPECT_FALSE(lockable_by_another_handle(path));
    released = true;
    first->reset();
    second.join();
    EXPECT_TRUE(second_ok);
    EXPECT_TRUE(second_saw_release);
}

}  // namespace
}  // namespace fennic::sys
