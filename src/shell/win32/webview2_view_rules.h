#pragma once
// What a WebView2 view of the program offers beyond its page, set once when
// the view is bound: none of the browser's own keys (reload, history, find,
// print, ...), and a context menu trimmed to the entries that
// entries_shown (shell/context_menu.h) shows, where the runtime lets
// the menu be changed; and permission requests answered by allow_permission
// (shell/permissions.h), so that no prompt of the runtime's own appears.
// A window with the developer tools opens them on F12, which the runtime
// leaves alone while its own keys are off.
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <memory>
#include <optional>

#include "common/result.h"
#include "shell/origin.h"

namespace fennic::shell::win32 {

class ViewRules {
public:
    // `home`: the origin of the program's own server, when the view shows it;
    // `developer_tools`: the runtime's developer tools, F12 and the context
    // menu's "Inspect" stay (a development build's window only).
    static Result<std::unique_ptr<ViewRules>> attach(ICoreWebView2Controller* controller, ICoreWebView2* view,
                                                     const std::optional<Origin>& home, bool developer_tools);
    ~ViewRules();
    ViewRules(const ViewRules&) = delete;
    ViewRules& operator=(const ViewRules&) = delete;

private:
    ViewRules(ICoreWebView2Controller* controller, ICoreWebView2* view, const std::optional<Origin>& home,
              bool developer_tools)
        : controller_(controller), view_(view), home_(home), developer_tools_(developer_tools) {}

    Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
    Microsoft::WRL::ComPtr<ICoreWebView2> view_;
    std::optional<Origin> home_;
    bool developer_tools_ = false;
    EventRegistrationToken permission_{};
    bool permission_added_ = false;
    // The runtime's view with the context-menu event, when it has one.
    Microsoft::WRL::ComPtr<ICoreWebView2_11> menu_view_;
    EventRegistrationToken context_menu_{};
    EventRegistrationToken keys_{};
    bool keys_added_ = false;
};

}  // namespace fennic::shell::win32
