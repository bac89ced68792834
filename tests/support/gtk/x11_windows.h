#pragma once
// Looking at and closing top-level windows on a test's own X display, the way
// a user or window manager would.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennic::test {

struct X11Window {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    // Where its content's top-left corner is on the screen.
    int x = 0;
    int y = 0;
};

// The first mapped window whose title is exactly the text.
std::optional<X11Window> find_window(const std::string& display, const std::string& title);

// Finds the window with this id, mapped or not.
std::optional<X11Window> window_by_id(const std::string& display, unsigned long window);

// Asks for the window's content to be moved and resized, as a program or the
// window manager's keyboard moves do (a ConfigureRequest the manager
// honours).
bool move_resize(const std::string& display, unsigned long window, int x, int y, int width, int height);

// The size of the display's screen.
std::optional<std::pair<int, int>> screen_size(const std::string& display);

// Whether the window manager shows the window maximised (_NET_WM_STATE).
bool maximized(const std::string& display, unsigned long window);
// The largest width of the icons the window offers the window manager
// (_NET_WM_ICON); 0 when it offers none.
int window_icon_width(const std::string& display, unsigned long window);

// Asks the window manager to minimise the window, as its minimise button does.
bool iconify(const std::string& display, unsigned long window);

// Whether a window manager that follows the desktop conventions manages the
// display (_NET_SUPPORTING_WM_CHECK is set on the root window).
bool window_manager_running(const std::string& display);

// The window that the window manager reports as active (_NET_ACTIVE_WINDOW).
std::optional<unsigned long> active_window(const std::string& display);

// Asks the window to close, as the close button does (WM_DELETE_WINDOW).
bool request_close(const std::string& display, unsigned long window);

// The xdotool program; throws when it is not installed.
std::string xdotool_program();

// Moves the pointer to (x, y) inside the window and clicks the left button,
// as a person with a mouse would: xdotool makes real pointer events through
// the XTEST extension, so the page sees a user's gesture. Button 3 is the
// right one.
bool click_in_window(const std::string& display, unsigned long window, int x, int y, int button = 1);

// Presses and releases each key (X key names: "F12", "a") on the keyboard,
// one after the other, as a person would; the window under the pointer
// gets them.
bool press_keys(const std::string& display, const std::vector<std::string>& keys);

}  // namespace fennic::test
