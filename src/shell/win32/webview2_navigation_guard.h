#pragma once
// Keeps a WebView2 view that shows the program's own server on it: every
// navigation is judged by decide_navigation (shell/navigation.h) and what is
// refused is cancelled; web addresses that the view may not show go to the
// default browser.
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <memory>

#include "common/result.h"
#include "shell/origin.h"
#include "sys/open_with_default_handler.h"

namespace fennic::shell::win32 {

class NavigationGuard {
public:
    static Result<std::unique_ptr<NavigationGuard>> attach(ICoreWebView2* view, const Origin& home,
                                                           sys::Opener& browser);
    ~NavigationGuard();
    NavigationGuard(const NavigationGuard&) = delete;
    NavigationGuard& operator=(const NavigationGuard&) = delete;

    // The window now shows the shell's notice in place of its page: from
    // here on the notice's rule (decide_navigation_under_notice) holds. The
    // notice is written into the document, so it has no load of its own.
    void notice_shown() { notice_shown_ = true; }

private:
    NavigationGuard(ICoreWebView2* view, const Origin& home, sys::Opener& browser)
        : view_(view), home_(home), browser_(browser) {}

    Microsoft::WRL::ComPtr<ICoreWebView2> view_;
    Origin home_;
    sys::Opener& browser_;
    bool notice_shown_ = false;
    EventRegistrationToken navigation_{};
    EventRegistrationToken frame_navigation_{};
    EventRegistrationToken new_window_{};
};

}  // namespace fennic::shell::win32
