#pragma once
// COM on the calling thread for the length of one shell call, and an owned
// interface pointer.
#include <objbase.h>

#include <utility>

namespace fennic::sys::win32 {

// Enters a single-threaded apartment (OLE1 DDE off), as the shell's dialogs
// and handlers expect, and leaves it again when the object goes. A thread
// that is already in an apartment of that kind counts as entered; one in
// the multithreaded apartment cannot be, and ok() is false.
class ComApartment {
public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool ok() const { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }
    T** put() { return &pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    T* pointer_ = nullptr;
};

}  // namespace fennic::sys::win32
