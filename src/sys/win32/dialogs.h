#pragma once
// The system's dialogs owned by a window, for the Win32 window shell.
#include <windows.h>

#include <memory>

#include "sys/dialogs.h"

namespace fennic::sys::win32 {

std::unique_ptr<Dialogs> make_dialogs_owned_by(HWND owner);

}  // namespace fennic::sys::win32
