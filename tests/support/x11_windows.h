#pragma once
// Looking at and closing top-level windows on a test's own X display, the way
// a user or window manager would.
#include <optional>
#include <string>

namespace fennic::test {

struct X11Window {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// The first mapped window whose title is exactly the text.
std::optional<X11Window> find_window(const std::string& display, const std::string& title);

// Asks the window to close, as the close button does (WM_DELETE_WINDOW).
bool request_close(const std::string& display, unsigned long window);

// The xdotool program; throws when it is not installed.
std::string xdotool_program();

// Moves the pointer to (x, y) inside the window and clicks the left button,
// as a person with a mouse would: xdotool makes real pointer events through
// the XTEST extension, so the page sees a user's gesture.
bool click_in_window(const std::string& display, unsigned long window, int x, int y);

}  // namespace fennic::test
