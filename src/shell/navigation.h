#pragma once
// Where a window that belongs to the program's own server may navigate. The
// window shell asks this for every navigation of such a window and does what
// the answer says; the answer depends on nothing but its arguments.
#include <string_view>

#include "shell/origin.h"

namespace fennic::shell {

enum class NavigationScope {
    // The window's own document is about to be replaced (known only once the
    // server has answered: after redirects, before anything is shown).
    TopLevel,
    // A navigation that may be the window's document or a frame inside it,
    // as the engine asks before the request goes out.
    AnyFrame,
    // The page asks for a new window (window.open, target="_blank").
    NewWindow,
};

enum class NavigationVerdict {
    Load,           // let the window (or frame) load it
    OpenInBrowser,  // hand the address to the default browser instead
    Refuse,         // do nothing with it
};

// `home` is the origin of the program's own server. Top-level documents stay
// on it; other http(s) addresses and new windows go to the default browser;
// every other scheme is refused. Frames may load http(s), about:, data: and
// blob: addresses (they never get the bridge); other schemes are refused.
NavigationVerdict decide_navigation(const Origin& home, std::string_view url, NavigationScope scope);

// Whether a window shows a shell notice in place of the application's page
// (its server has stopped), shared by the window and its navigation guard.
struct NoticeState {
    bool shown = false;
    // The notice's own document is on its way in (a backend that loads it
    // as a document under the home origin's address); taken by the first
    // navigation that is asked about.
    bool own_load_pending = false;
};

// A top-level navigation while the notice is shown. Whatever answers at the
// home origin's address now is not the program's server, and its page would
// get the bridge: nothing loads from there, whether a reload, the history or
// a script asks, except the notice's own document (`own_load`). Other
// addresses are judged as ever; the notice has no frames.
NavigationVerdict decide_navigation_under_notice(const Origin& home, std::string_view url, bool own_load);

}  // namespace fennic::shell
