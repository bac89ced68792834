#include "shell/win32/window_memory.h"

#include <vector>

#include "shell/window_geometry.h"

namespace fennic::shell::win32 {
namespace {

UINT dpi_of(HWND hwnd) {
    const UINT dpi = ::GetDpiForWindow(hwnd);
    return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// One scale for the whole desktop, the window's own: the rule compares the
// window with the monitors, so both are measured alike.
int to_logical(int physical, UINT dpi) { return ::MulDiv(physical, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi)); }
int to_physical(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

struct Monitors {
    UINT dpi;
    std::vector<ScreenArea> areas;
};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& monitors = *reinterpret_cast<Monitors*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT& work = info.rcWork;
    const ScreenArea area{to_logical(work.left, monitors.dpi), to_logical(work.top, monitors.dpi),
                          to_logical(work.right - work.left, monitors.dpi),
                          to_logical(work.bottom - work.top, monitors.dpi)};
    // The primary monitor first: the rule centres a lost window on it.
    if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
        monitors.areas.insert(monitors.areas.begin(), area);
    } else {
        monitors.areas.push_back(area);
    }
    return TRUE;
}

std::vector<ScreenArea> work_areas(UINT dpi) {
    Monitors monitors{dpi, {}};
    ::EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors.areas;
}

// How much the frame adds around the client area.
RECT frame_margins(HWND hwnd, UINT dpi) {
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
    return frame;
}

}  // namespace

bool place_remembered_window(HWND hwnd, const std::filesystem::path& file, int default_width, int default_height) {
    const UINT dpi = dpi_of(hwnd);
    const std::optional<WindowGeometry> saved =
        file.empty() ? std::nullopt : load_window_geometry(file);
    const WindowPlacement placement = place_window(saved, work_areas(dpi), default_width, default_height);

    const RECT margins = frame_margins(hwnd, dpi);
    const int width = to_physical(placement.width, dpi) + (margins.right - margins.left);
    const int height = to_physical(placement.height, dpi) + (margins.bottom - margins.top);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0;
    int y = 0;
    if (placement.x && placement.y) {
        x = to_physical(*placement.x, dpi);
        y = to_physical(*placement.y, dpi);
    } else {
        flags |= SWP_NOMOVE;
    }
    ::SetWindowPos(hwnd, nullptr, x, y, width, height, flags);
    return placement.maximized;
}

void remember_window_geometry(HWND hwnd, const std::filesystem::path& file) {
    if (file.empty()) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!::GetWindowPlacement(hwnd, &placement)) return;

    // The normal rectangle is in workspace coordinates, which leave out
    // what the task bar takes from the monitor's top or left edge.
    RECT normal = placement.rcNormalPosition;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(::MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &info)) {
        ::OffsetRect(&normal, info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top);
    }

    const UINT dpi = dpi_of(hwnd);
    const RECT margins = frame_margins(hwnd, dpi);
    WindowGeometry geometry;
    geometry.x = to_logical(normal.left, dpi);
    geometry.y = to_logical(normal.top, dpi);
    geometry.width = to_logical((normal.right - normal.left) - (margins.right - margins.left), dpi);
    geometry.height = to_logical((normal.bottom - normal.top) - (margins.bottom - margins.top), dpi);
    // Minimised, it still comes back maximised when it was so before.
    geometry.maximized = ::IsZoomed(hwnd) ||
                         (::IsIconic(hwnd) && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
    // Nobody to tell: the window is going, and the next start falls back to
    // the defaults.
    (void)save_window_geometry(file, geometry);
}

}  // namespace fennic::shell::win32
