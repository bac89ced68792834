#include "shell/win32/webview2_navigation_guard.h"

#include <string>

#include "shell/navigation.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/hresult_text.h"
#include "sys/win32/wide_text.h"

namespace fennic::shell::win32 {
namespace {

template <typename Args>
std::string uri_of(Args* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri)) || uri == nullptr) return {};
    std::string text = sys::win32::to_utf8(uri);
    ::CoTaskMemFree(uri);
    return text;
}

// Does what the verdict asks besides stopping the view (the hand-over to the
// browser); true when the view may go on. A failed hand-over has no one to
// tell: the page asked for a navigation, not for a result.
bool apply(NavigationVerdict verdict, const std::string& uri, sys::Opener& browser) {
    if (verdict == NavigationVerdict::Load) return true;
    if (verdict == NavigationVerdict::OpenInBrowser) (void)browser.open(uri);
    return false;
}

}  // namespace

Result<std::unique_ptr<NavigationGuard>> NavigationGuard::attach(ICoreWebView2* view, const Origin& home,
                                                                 sys::Opener& browser) {
    std::unique_ptr<NavigationGuard> guard(new NavigationGuard(view, home, browser));
    NavigationGuard* self = guard.get();

    // The top-level document: WebView2 asks this for the first request and
    // again for every redirect, so the address that would be shown is
    // always judged.
    HRESULT hr = view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                const std::string uri = uri_of(args);
                const NavigationVerdict verdict = self->notice_shown_
                                                      ? decide_navigation_under_notice(self->home_, uri, false)
                                                      : decide_navigation(self->home_, uri, NavigationScope::TopLevel);
                if (!apply(verdict, uri, self->browser_)) args->put_Cancel(TRUE);
                return S_OK;
            })
            .Get(),
        &self->navigation_);
    if (FAILED(hr)) return make_error("the navigation guard could not be installed: " + hresult_text(hr));

    hr = view->add_FrameNavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                const std::string uri = uri_of(args);
                if (!apply(decide_navigation(self->home_, uri, NavigationScope::AnyFrame), uri, self->browser_)) {
                    args->put_Cancel(TRUE);
                }
                return S_OK;
            })
            .Get(),
        &self->frame_navigation_);
    if (FAILED(hr)) return make_error("the navigation guard could not be installed: " + hresult_text(hr));

    // The view never opens windows of its own: handled without a new view,
    // window.open gives null, and the address goes to the browser if it may
    // go anywhere.
    hr = view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                args->put_Handled(TRUE);
                const std::string uri = uri_of(args);
                (void)apply(decide_navigation(self->home_, uri, NavigationScope::NewWindow), uri, self->browser_);
                return S_OK;
            })
            .Get(),
        &self->new_window_);
    if (FAILED(hr)) return make_error("the navigation guard could not be installed: " + hresult_text(hr));
    return guard;
}

NavigationGuard::~NavigationGuard() {
    view_->remove_NavigationStarting(navigation_);
    view_->remove_FrameNavigationStarting(frame_navigation_);
    view_->remove_NewWindowRequested(new_window_);
}

}  // namespace fennic::shell::win32
