#pragma once
// Whose process a window belongs to.
#include <windows.h>

namespace fennic::sys::win32 {

// True when the process that owns the window runs as the same user as this
// process (its token's user SID is ours). False when that cannot be told,
// for example for a process this user may not open.
bool window_of_same_user(HWND window);

}  // namespace fennic::sys::win32
