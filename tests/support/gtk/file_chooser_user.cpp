/*
 * Finds a file chooser among the windows of an X display and answers it with key presses.
 * find_file_chooser walks the window tree for a viewable window with the chooser's role, and its
 * id is what a FileChooserUser works on. The answering methods all end in keys_to, which focuses
 * the target window and then runs their xdotool commands in order. overwrite_question gives the id
 * that replace and keep take. Both lookups open a connection of their own and close it before
 * returning.
 */
#include "support/gtk/file_chooser_user.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <glib.h>

#include <chrono>
#include <stdexcept>

#include "support/linux/processes.h"
#include "support/gtk/x11_windows.h"

namespace fennic::test {
namespace {

// GTK names the role of its file chooser dialogs' windows after the class.
constexpr const char* kChooserRole = "GtkFileChooserDialog";

// The length of 64 counts 32-bit units, so at most 256 bytes of the role are read. A window
// without the property gives an empty string, which matches no role.
std::string window_role(Display* dpy, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string role;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "WM_WINDOW_ROLE", False), 0, 64, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_STRING && format == 8) role.assign(reinterpret_cast<const char*>(data), count);
        // Freed whatever the type was, since Xlib can hand back a buffer that the check above
        // turned down.
        XFree(data);
    }
    return role;
}

// Depth first, starting with `w` itself. A window with the right role that is not viewable does
// not end the search: its children and then its siblings are still tried.
std::optional<Window> search(Display* dpy, Window w) {
    if (window_role(dpy, w) == kChooserRole) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, w, &attrs) != 0 && attrs.map_state == IsViewable) return w;
    }
    Window root_ret, parent_ret;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) found = search(dpy, children[i]);
    if (children != nullptr) XFree(children);
    return found;
}

// A viewable top-level window that is transient for `owner`.
std::optional<Window> search_transient(Display* dpy, Window owner) {
    Window root_ret, parent_ret;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent_ret, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Window transient_for = None;
        XWindowAttributes attrs;
        // The hint is checked before the attributes, so only windows that belong to `owner` cost
        // the second request.
        if (XGetTransientForHint(dpy, children[i], &transient_for) != 0 && transient_for == owner &&
            XGetWindowAttributes(dpy, children[i], &attrs) != 0 && attrs.map_state == IsViewable) {
            found = children[i];
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

std::optional<unsigned long> find_file_chooser(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return std::nullopt;
    const auto found = search(dpy, DefaultRootWindow(dpy));
    XCloseDisplay(dpy);
    if (!found) return std::nullopt;
    return static_cast<unsigned long>(*found);
}

bool FileChooserUser::keys(const std::vector<std::vector<std::string>>& commands) const {
    return keys_to(window_, commands);
}

bool FileChooserUser::keys_to(unsigned long window, const std::vector<std::vector<std::string>>& commands) const {
    using namespace std::chrono_literals;
    // The focus command goes first because the key commands name no window: their presses land
    // wherever the focus is. --sync makes xdotool wait for the focus change before it exits.
    std::vector<std::vector<std::string>> all{{"windowfocus", "--sync", std::to_string(window)}};
    all.insert(all.end(), commands.begin(), commands.end());
    static const std::string program = xdotool_program();
    for (const auto& args : all) {
        ChildProcess xdotool(program, args, {{"DISPLAY", display_}});
        // One process at a time, each waited for, keeps the keys in order. The first failure ends
        // the sequence, so Return is not pressed after a name that could not be typed.
        if (xdotool.wait_for_exit(20s) != 0) return false;
    }
    return true;
}

bool FileChooserUser::accept() const { return keys({{"key", "Return"}}); }

bool FileChooserUser::type_name_and_accept(const std::string& name) const {
    // The "--" ends xdotool's options, so a name such as "-a.txt" is typed and not read as a flag.
    // The 20 is a pause in milliseconds between keys.
    return keys({{"key", "ctrl+a"}, {"type", "--delay", "20", "--", name}, {"key", "Return"}});
}

bool FileChooserUser::type_location_and_accept(const std::string& path) const {
    return keys({{"key", "ctrl+l"}, {"type", "--delay", "20", "--", path}, {"key", "Return"}});
}

bool FileChooserUser::cancel() const { return keys({{"key", "Escape"}}); }

std::optional<unsigned long> FileChooserUser::overwrite_question() const {
    Display* dpy = XOpenDisplay(display_.c_str());
    if (dpy == nullptr) return std::nullopt;
    const auto found = search_transient(dpy, static_cast<Window>(window_));
    XCloseDisplay(dpy);
    if (!found) return std::nullopt;
    return static_cast<unsigned long>(*found);
}

bool FileChooserUser::replace(unsigned long question) const { return keys_to(question, {{"key", "alt+r"}}); }

bool FileChooserUser::keep(unsigned long question) const { return keys_to(question, {{"key", "Escape"}}); }

}  // namespace fennic::test
