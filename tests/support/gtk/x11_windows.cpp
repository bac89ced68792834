/*
 * Looks up, inspects and handles windows on a given X display for tests. The functions that talk
 * to X directly open a connection by display name and close it before returning, so no state is
 * kept between calls and a display that cannot be opened gives an empty, zero or false result.
 * Windows pass between them as plain ids: find_window gives one for a title, and the others take
 * it. Mouse and key input goes through xdotool processes instead, run one after another.
 */
#include "support/gtk/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "support/linux/processes.h"

namespace fennic::test {
namespace {

// Takes the name's bytes as they are stored, without converting from the property's encoding, so a
// title compared with it has to match byte for byte. A window without a name gives an empty
// string.
std::string window_title(Display* dpy, Window w) {
    XTextProperty prop;
    std::string title;
    if (XGetWMName(dpy, w, &prop) != 0 && prop.value != nullptr) {
        title.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
        XFree(prop.value);
    }
    return title;
}

// GDK also keeps an unmapped client-leader window with the application's
// name; the mapped one is the window a user sees.
std::optional<Window> search(Display* dpy, Window w, const std::string& title) {
    // A window with the right title that is not viewable is passed over, and the search goes on
    // into its children.
    if (window_title(dpy, w) == title) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, w, &attrs) != 0 && attrs.map_state == IsViewable) return w;
    }
    Window root_ret, parent_ret;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) found = search(dpy, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

// The x and y in the attributes are relative to the parent, which may be a window manager's frame.
// Translating the window's own origin (0, 0) to the root gives its position on the screen.
X11Window describe(Display* dpy, Window w, const XWindowAttributes& attrs) {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return X11Window{w, attrs.width, attrs.height, attrs.map_state == IsViewable, x, y};
}

}  // namespace

// The width of the widest icon the window carries, or 0 when it has none or the property cannot be
// read.
int window_icon_width(const std::string& display, unsigned long window) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int widest = 0;
    // Icons follow each other as width, height and width * height pixels.
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1L << 22, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands out format 32 data as an array of long, which is 8 bytes an item on 64-bit
        // Linux, so the items must not be read as 32-bit integers.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long at = 0; at + 2 <= count;) {
            const unsigned long width = values[at], height = values[at + 1];
            // An icon of no size, or one that claims more pixels than are left, ends the walk and
            // keeps the widest so far. For 16x16 and then 32x32, count is 258 + 1026 = 1284: at
            // goes from 0 to 258 to 1284, and the result is 32.
            if (width == 0 || height == 0 || at + 2 + width * height > count) break;
            widest = std::max(widest, static_cast<int>(width));
            at += 2 + width * height;
        }
    }
    if (data != nullptr) XFree(data);
    XCloseDisplay(dpy);
    return widest;
}

// The first viewable window in depth-first order whose title is exactly `title`; with several of
// the same title, the others are not reported.
std::optional<X11Window> find_window(const std::string& display, const std::string& title) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return std::nullopt;
    std::optional<X11Window> result;
    if (auto w = search(dpy, DefaultRootWindow(dpy), title)) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, *w, &attrs) != 0) {
            result = describe(dpy, *w, attrs);
        }
    }
    XCloseDisplay(dpy);
    return result;
}

// Unlike find_window, this also describes a window that is not viewable, and the result's flag
// tells which it is.
std::optional<X11Window> window_by_id(const std::string& display, unsigned long window) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return std::nullopt;
    std::optional<X11Window> result;
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, window, &attrs) != 0)
        result = describe(dpy, window, attrs);
    XCloseDisplay(dpy);
    return result;
}

// True means that the request was sent, not that the window has the new geometry: a window manager
// may adjust or delay it. Width and height must be positive, since X has no windows of size zero
// and the casts would turn a negative into a huge number.
bool move_resize(const std::string& display, unsigned long window, int x, int y, int width, int height) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return false;
    XMoveResizeWindow(dpy, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Waits until the server has handled the request, so that a lookup on another connection comes
    // after it.
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

std::optional<std::pair<int, int>> screen_size(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return std::nullopt;
    // These macros read from the Display structure, so the pair is filled before the connection is
    // closed.
    const std::pair<int, int> size{DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
    XCloseDisplay(dpy);
    return size;
}

// True only when both the vertical and the horizontal state are set; a window maximized in one
// direction does not count.
bool maximized(const std::string& display, unsigned long window) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return false;
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom vertical = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    bool both = false;
    if (XGetWindowProperty(dpy, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &left, &data) ==
            Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        bool v = false;
        bool h = false;
        for (unsigned long i = 0; i < count; ++i) {
            // The states can come in any order and among others, so the whole list is gone through
            // and each match is kept.
            v = v || atoms[i] == vertical;
            h = h || atoms[i] == horizontal;
        }
        both = v && h;
        XFree(data);
    }
    XCloseDisplay(dpy);
    return both;
}

// Xlib sends this as a message to the root window for a window manager to act on. True says that
// it was sent, not that the window is iconified.
bool iconify(const std::string& display, unsigned long window) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return false;
    const Status sent = XIconifyWindow(dpy, window, DefaultScreen(dpy));
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return sent != 0;
}

namespace {

// A window-valued property of the root window.
std::optional<unsigned long> root_window_property(const std::string& display, const char* name) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return std::nullopt;
    std::optional<unsigned long> result;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // A property that is missing or not of type WINDOW leaves count at 0, and the result stays
        // empty.
        if (count == 1) result = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    XCloseDisplay(dpy);
    return result;
}

}  // namespace

// Goes by the presence of the property that an EWMH window manager sets on the root window; a
// manager that does not follow EWMH is not noticed.
bool window_manager_running(const std::string& display) {
    return root_window_property(display, "_NET_SUPPORTING_WM_CHECK").has_value();
}

// Empty when no manager maintains the property. A manager can also store 0 there for "no active
// window", and that comes back as the value 0, not as an empty result.
std::optional<unsigned long> active_window(const std::string& display) {
    return root_window_property(display, "_NET_ACTIVE_WINDOW");
}

// Sends the message a window manager sends for its close button. The program decides what to do
// with it and may keep the window open, so true only tells that the event was sent.
bool request_close(const std::string& display, unsigned long window) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it has selected.
    const Status sent = XSendEvent(dpy, window, False, NoEventMask, &event);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return sent != 0;
}

// Throws when xdotool is not on the PATH, so a missing tool shows up as such and not as a failed
// key press.
std::string xdotool_program() {
    gchar* found = g_find_program_in_path("xdotool");
    if (found == nullptr) throw std::runtime_error("xdotool not found: run scripts/install-deps.sh");
    std::string path(found);
    g_free(found);
    return path;
}

// x and y count from the window's top left corner. The pointer is moved first because the click
// command names no place and acts where the pointer is.
bool click_in_window(const std::string& display, unsigned long window, int x, int y, int button) {
    using namespace std::chrono_literals;
    // Looked up once per process. If the lookup throws, the variable stays uninitialised and the
    // next call tries again.
    static const std::string program = xdotool_program();
    const std::vector<std::vector<std::string>> commands = {
        {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)},
        {"click", std::to_string(button)},
    };
    for (const auto& args : commands) {
        ChildProcess xdotool(program, args, {{"DISPLAY", display}});
        if (xdotool.wait_for_exit(20s) != 0) return false;
    }
    return true;
}

// Each entry is one xdotool key name or combination, such as "ctrl+s", pressed by a process of its
// own in the order given. No window is focused here: the presses go to whatever has the focus. The
// first failure stops the rest.
bool press_keys(const std::string& display, const std::vector<std::string>& keys) {
    using namespace std::chrono_literals;
    static const std::string program = xdotool_program();
    for (const auto& key : keys) {
        ChildProcess xdotool(program, {"key", key}, {{"DISPLAY", display}});
        if (xdotool.wait_for_exit(20s) != 0) return false;
    }
    return true;
}

}  // namespace fennic::test
