#pragma once
// Where a window opens again: the size, position and maximised state the
// user left it in, kept in a small JSON file, and the rule that puts a
// remembered window back on a screen that still shows it. Coordinates are the
// toolkit's logical pixels on the virtual desktop; the position is the outer
// frame's top-left corner and the size the inner (content) size.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace fennic::shell {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
};

// A monitor's work area (without panels and docks).
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WindowPlacement {
    // Nothing: the system chooses, as for a window never seen before.
    std::optional<int> x;
    std::optional<int> y;
    int width = 0;
    int height = 0;
    bool maximized = false;
};

// The smallest remembered size taken back, and how much of a window must lie
// on a monitor to count as on screen (enough to grab and move it).
inline constexpr int kSmallestRememberedSize = 200;
inline constexpr int kVisibleEnough = 100;

// The file's name in the application's local-data folder.
inline constexpr const char* kWindowStateFileName = "window-state.json";

// `{"x":..,"y":..,"width":..,"height":..,"maximized":..}`; nothing for any
// other text (garbled, cut short, a missing or mistyped member, a size below
// kSmallestRememberedSize or beyond 100000).
std::optional<WindowGeometry> parse_window_geometry(std::string_view text);
std::string window_geometry_text(const WindowGeometry& geometry);

// Without a remembered geometry: the default size, placed by the system. With
// one: its size (no larger than the monitor it goes on) and its maximised
// state, at its own position when at least kVisibleEnough pixels of its
// width and height lie on one monitor (its size then fits the one that
// shows most of it), else centred on the first monitor (the primary one).
// Without monitors the position is left to the system.
WindowPlacement place_window(const std::optional<WindowGeometry>& saved, const std::vector<ScreenArea>& monitors,
                             int default_width, int default_height);

// The remembered geometry at `file`; nothing when there is none or it is not
// one.
std::optional<WindowGeometry> load_window_geometry(const std::filesystem::path& file);
// Replaces the file with the geometry, making its folder if needed.
Result<void> save_window_geometry(const std::filesystem::path& file, const WindowGeometry& geometry);

}  // namespace fennic::shell
