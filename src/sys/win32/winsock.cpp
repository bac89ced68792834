#include "sys/win32/winsock.h"

#include <winsock2.h>

namespace fennic::sys::win32 {

bool winsock_ready() {
    // A function-local static is initialised exactly once, also when threads
    // race to it. WSACleanup is never called: sockets may be in use by any
    // thread until the process ends.
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

}  // namespace fennic::sys::win32
