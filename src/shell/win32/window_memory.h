#pragma once
// The main window's geometry from one run to the next on Windows: what the
// portable rule (shell/window_geometry.h) needs from the system, and the
// window's normal rectangle turned back into the rule's coordinates (logical
// pixels at the window's display scale, the outer frame's top-left corner
// and the client area's size).
#include <windows.h>

#include <filesystem>

namespace fennic::shell::win32 {

// Sizes and positions the hidden window `hwnd` as the remembered geometry in
// `file` says (the default size where the system puts it when there is none
// to take back); returns whether it is to be shown maximised.
bool place_remembered_window(HWND hwnd, const std::filesystem::path& file, int default_width, int default_height);

// Writes the window's normal (restored) rectangle and whether it is
// maximised to `file`; nothing without a file.
void remember_window_geometry(HWND hwnd, const std::filesystem::path& file);

}  // namespace fennic::shell::win32
