#include "sys/file_lock.h"

#include <windows.h>

#include "sys/win32/file_handle.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace {

// The whole file's range, locked exclusively through one handle. Windows
// locks belong to the handle: another handle, in this process or another,
// waits until this one unlocks or closes.
class RangeLock final : public FileLock {
public:
    explicit RangeLock(win32::FileHandle handle) : handle_(std::move(handle)) {}
    ~RangeLock() override {
        OVERLAPPED whole{};
        ::UnlockFileEx(handle_.get(), 0, MAXDWORD, MAXDWORD, &whole);
    }

private:
    win32::FileHandle handle_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> lock_file(const std::filesystem::path& path) {
    const auto failed = [&] {
        return make_error(win32::to_utf8(path.native()) + " (" + win32::system_error_text(::GetLastError()) +
                          ")");
    };
    // Shared for every use, so that the other holders can open it too; a
    // link in its place is opened as itself, never followed.
    win32::FileHandle handle(::CreateFileW(win32::long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                           nullptr));
    if (!handle.valid()) return failed();
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the lock.
    OVERLAPPED whole{};
    if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return failed();
    return std::unique_ptr<FileLock>(std::make_unique<RangeLock>(std::move(handle)));
}

}  // namespace fennic::sys
