#include "sys/thread.h"

#include <windows.h>

#include "sys/win32/system_error.h"

namespace fennic::sys {
namespace {

DWORD WINAPI trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work) {
    // The size is the stack's reservation; pages are committed as it grows.
    const HANDLE thread = ::CreateThread(nullptr, stack_size, trampoline, const_cast<std::function<void()>*>(&work),
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return make_error(win32::system_error_text(::GetLastError()));
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return {};
}

}  // namespace fennic::sys
