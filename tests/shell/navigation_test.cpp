// Where the main window may go: its own server's origin, the default browser,
// or nowhere.
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace fennic::shell {
namespace {

using enum NavigationVerdict;
using enum NavigationScope;

TEST(Navigation, TheWindowStaysOnItsOwnServer) {
    const Origin home{"http", "127.0.0.1", 5003};
    struct Case {
        const char* url;
        NavigationScope scope;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        // The program's own pages, however they are addressed.
        {"http://127.0.0.1:5003/", TopLevel, Load},
        {"http://127.0.0.1:5003/settings?tab=2#top", TopLevel, Load},
        {"HTTP://127.0.0.1:5003/x", TopLevel, Load},
        // Another port, host or scheme of this machine is another server.
        {"http://127.0.0.1:5004/", TopLevel, OpenInBrowser},
        {"http://127.0.0.1/", TopLevel, OpenInBrowser},
        {"http://localhost:5003/", TopLevel, OpenInBrowser},
        {"http://127.0.0.2:5003/", TopLevel, OpenInBrowser},
        {"http://[::1]:5003/", TopLevel, OpenInBrowser},
        {"https://127.0.0.1:5003/", TopLevel, OpenInBrowser},
        // Lookalikes of the own origin.
        {"http://127.0.0.1:5003@evil.example/", TopLevel, OpenInBrowser},
        {"http://127.0.0.1.evil.example:5003/", TopLevel, OpenInBrowser},
        {"http://127.0.0.1:50030/", TopLevel, OpenInBrowser},
        // Other sites.
        {"https://example.com/docs", TopLevel, OpenInBrowser},
        {"http://example.com:5003/", TopLevel, OpenInBrowser},
        // Every other scheme, in the window itself.
        {"file:///etc/passwd", TopLevel, Refuse},
        {"about:blank", TopLevel, Refuse},
        {"data:text/html,<script>alert(1)</script>", TopLevel, Refuse},
        {"blob:http://127.0.0.1:5003/0f4e", TopLevel, Refuse},
        {"mailto:ann@example.com", TopLevel, Refuse},
        {"javascript:alert(1)", TopLevel, Refuse},
        {"ftp://example.com/x", TopLevel, Refuse},
        {"fennic://localhost/index.html", TopLevel, Refuse},
        {"", TopLevel, Refuse},
        {"not a url", TopLevel, Refuse},
        // Before the request goes out the frame is unknown: web addresses
        // and the frame-only schemes go on, other schemes stop there.
        {"http://127.0.0.1:5004/", AnyFrame, Load},
        {"https://www.youtube.com/embed/x", AnyFrame, Load},
        {"about:blank", AnyFrame, Load},
        {"about:srcdoc", AnyFrame, Load},
        {"data:text/html,x", AnyFrame, Load},
        {"blob:http://127.0.0.1:5003/0f4e", AnyFrame, Load},
        {"file:///etc/passwd", AnyFrame, Refuse},
        {"mailto:ann@example.com", AnyFrame, Refuse},
        {"ftp://example.com/x", AnyFrame, Refuse},
        // New windows never open in the program, not even on its own pages.
        {"https://example.com/", NewWindow, OpenInBrowser},
        {"http://127.0.0.1:5003/help", NewWindow, OpenInBrowser},
        {"http://127.0.0.1:5004/", NewWindow, OpenInBrowser},
        {"about:blank", NewWindow, Refuse},
        {"file:///etc/passwd", NewWindow, Refuse},
        {"javascript:alert(1)", NewWindow, Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation(home, c.url, c.scope), c.verdict)
            << c.url << " scope " << static_cast<int>(c.scope);
    }
}

// Under the notice the program's server is gone and someone else may hold its
// port: nothing reloads from there but the notice itself.
TEST(Navigation, UnderTheNoticeOnlyTheNoticeLoadsFromTheHomeOrigin) {
    const Origin home{"http", "127.0.0.1", 5003};
    struct Case {
        const char* url;
        bool own_load;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5003/", true, Load},
        {"http://127.0.0.1:5003/", false, Refuse},
        {"http://127.0.0.1:5003/settings?tab=2", false, Refuse},
        {"HTTP://127.0.0.1:5003/x", false, Refuse},
        // Elsewhere the usual rule holds, own load or not.
        {"http://127.0.0.1:5004/", false, OpenInBrowser},
        {"https://example.com/docs", true, OpenInBrowser},
        {"file:///etc/passwd", true, Refuse},
        {"about:blank", false, Refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation_under_notice(home, c.url, c.own_load), c.verdict)
            << c.url << " own load " << c.own_load;
    }
}

}  // namespace
}  // namespace fennic::shell
