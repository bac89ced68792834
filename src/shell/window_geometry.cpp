/*
 * Converts a window's geometry to and from a small JSON text, and decides where a window opens on
 * the monitors present now. Loading reads and parses the file, and a file that can't be read or
 * fails a check counts as nothing remembered. The placement rule then weighs that geometry against
 * the monitors' areas, so both must be in the same units. Nothing is shared between calls except
 * through the file.
 */
#include "shell/window_geometry.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "sys/durable_file.h"
#include "sys/paths.h"

namespace fennic::shell {
namespace {

constexpr int kLargestRememberedSize = 100000;
constexpr int kFarthestPosition = 1000000;

// A missing member, a fraction such as 800.5 and a number outside low to high all give nothing.
// The range is checked before the narrowing to int, so 5000000000 is refused rather than wrapped.
std::optional<int> member_int(const nlohmann::json& object, const char* name, int low, int high) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<long long>();
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

// How far two ranges overlap.
int overlap(int start, int length, int other_start, int other_length) {
    // The ends are summed in 64 bits because start plus length may not fit an int. Ranges 100 to
    // 900 and 0 to 500 overlap by 400; ranges that only touch give 0.
    const long long from = std::max<long long>(start, other_start);
    const long long to = std::min<long long>(static_cast<long long>(start) + length,
                                             static_cast<long long>(other_start) + other_length);
    return to > from ? static_cast<int>(to - from) : 0;
}

bool shows_on(const WindowGeometry& window, const ScreenArea& screen) {
    const int across = overlap(window.x, window.width, screen.x, screen.width);
    const int down = overlap(window.y, window.height, screen.y, screen.height);
    // Capping the threshold at the window's own size lets a window smaller than kVisibleEnough
    // still qualify when it is wholly on the screen.
    return across >= std::min(kVisibleEnough, window.width) && down >= std::min(kVisibleEnough, window.height);
}

}  // namespace

std::optional<WindowGeometry> parse_window_geometry(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value, which the object check
    // below also rejects.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto x = member_int(json, "x", -kFarthestPosition, kFarthestPosition);
    const auto y = member_int(json, "y", -kFarthestPosition, kFarthestPosition);
    const auto width = member_int(json, "width", kSmallestRememberedSize, kLargestRememberedSize);
    const auto height = member_int(json, "height", kSmallestRememberedSize, kLargestRememberedSize);
    const auto maximized = json.find("maximized");
    if (!x || !y || !width || !height || maximized == json.end() || !maximized->is_boolean()) return std::nullopt;
    return WindowGeometry{*x, *y, *width, *height, maximized->get<bool>()};
}

std::string window_geometry_text(const WindowGeometry& geometry) {
    // The ordered type writes the members in the order set here; the plain one would sort them by
    // name.
    nlohmann::ordered_json json;
    json["x"] = geometry.x;
    json["y"] = geometry.y;
    json["width"] = geometry.width;
    json["height"] = geometry.height;
    json["maximized"] = geometry.maximized;
    return json.dump() + "\n";
}

WindowPlacement place_window(const std::optional<WindowGeometry>& saved, const std::vector<ScreenArea>& monitors,
                             int default_width, int default_height) {
    WindowPlacement placement;
    placement.width = default_width;
    placement.height = default_height;
    // With x and y left unset, the caller lets the system choose the position.
    if (!saved) return placement;
    placement.maximized = saved->maximized;
    placement.width = saved->width;
    placement.height = saved->height;
    if (monitors.empty()) return placement;

    // The monitor that shows most of it, of those that show enough.
    auto home = monitors.end();
    long long most = -1;
    for (auto it = monitors.begin(); it != monitors.end(); ++it) {
        if (!shows_on(*saved, *it)) continue;
        const long long shown = static_cast<long long>(overlap(saved->x, saved->width, it->x, it->width)) *
                                overlap(saved->y, saved->height, it->y, it->height);
        // Strictly greater, so on a tie the monitor listed earlier wins.
        if (shown > most) {
            most = shown;
            home = it;
        }
    }
    const ScreenArea& screen = home != monitors.end() ? *home : monitors.front();
    // A window larger than its monitor (one that was unplugged for a smaller
    // one) would hide its frame and its own edges.
    placement.width = std::clamp(saved->width, 1, std::max(1, screen.width));
    // The inner max keeps the upper bound from falling below 1, as std::clamp requires low not to
    // exceed high.
    placement.height = std::clamp(saved->height, 1, std::max(1, screen.height));
    if (home != monitors.end()) {
        placement.x = saved->x;
        placement.y = saved->y;
    } else {
        // Centred using the size already clamped: 800 wide on a 1920 wide screen starting at 0
        // gives x = 560.
        placement.x = screen.x + (screen.width - placement.width) / 2;
        placement.y = screen.y + (screen.height - placement.height) / 2;
    }
    return placement;
}

std::optional<WindowGeometry> load_window_geometry(const std::filesystem::path& file) {
    const auto text = sys::read_whole_file(file);
    if (!text) return std::nullopt;
    return parse_window_geometry(*text);
}

Result<void> save_window_geometry(const std::filesystem::path& file, const WindowGeometry& geometry) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        return make_error("Failed to create the folder of the window's state: " + sys::path_to_text(file.parent_path()) +
                          " (" + ec.message() + ")");
    }
    auto written = sys::replace_file_durably(file, window_geometry_text(geometry));
    if (!written) return make_error("Failed to write the window's state: " + sys::path_to_text(file) + " (" + written.error() + ")");
    return {};
}

}  // namespace fennic::shell
