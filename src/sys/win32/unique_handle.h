#pragma once
// A kernel handle closed when its owner goes, for the Win32 implementations.
#include <windows.h>

#include <utility>

namespace fennic::sys::win32 {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    bool valid() const { return handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) {
        if (handle_ != nullptr) ::CloseHandle(handle_);
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    // Closes now; false (with the error in GetLastError) when closing failed,
    // which for a file means its last writes may not have reached it.
    bool close() {
        const HANDLE handle = release();
        return handle == nullptr || ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace fennic::sys::win32
