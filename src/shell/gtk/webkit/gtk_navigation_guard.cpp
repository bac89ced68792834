#include "shell/gtk/webkit/gtk_navigation_guard.h"

#include <string>
#include <utility>

#include "shell/navigation.h"
#include "sys/open_with_default_handler.h"

namespace fennic::shell::gtk {
namespace {

// Does what the verdict asks besides stopping the view (the hand-over to the
// browser); true when the view may go on.
bool apply(NavigationVerdict verdict, const char* uri) {
    if (verdict == NavigationVerdict::Load) return true;
    // A failed hand-over has no one to tell: the page asked for a navigation,
    // not for a result.
    if (verdict == NavigationVerdict::OpenInBrowser) (void)sys::system_opener().open(uri);
    return false;
}

const char* request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

struct Guarded {
    Origin home;
    std::shared_ptr<NoticeState> notice;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& guarded = *static_cast<Guarded*>(data);
    const Origin& home = guarded.home;
    bool go_on = true;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // WebKit asks this for the main frame and for the frames inside
            // it alike, without telling which: only what no frame may load
            // stops here. The main frame's own address is judged on its
            // response (below).
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = request_uri(action);
            // Under a notice, which has no frames, every navigation is the
            // main frame's, and it must be stopped before its request goes
            // out: the response would come from whoever holds the port now.
            if (guarded.notice->shown) {
                const bool own = std::exchange(guarded.notice->own_load_pending, false);
                go_on = apply(decide_navigation_under_notice(home, uri, own), uri);
                break;
            }
            go_on = apply(decide_navigation(home, uri, NavigationScope::AnyFrame), uri);
            break;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = request_uri(action);
            // The view never opens windows of its own: the address goes to
            // the browser if it may go anywhere.
            (void)apply(decide_navigation(home, uri, NavigationScope::NewWindow), uri);
            go_on = false;
            break;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // The gate before another document would replace ours: its
            // address after every redirect. A refused load fails, and its
            // failure (below) hands a web address to the browser.
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) break;
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
            const char* uri = response != nullptr ? webkit_uri_response_get_uri(response) : nullptr;
            go_on = decide_navigation(home, uri != nullptr ? uri : "", NavigationScope::TopLevel) ==
                    NavigationVerdict::Load;
            break;
        }
        default:
            break;
    }
    // What may go on is left to WebKit's own handling (which also decides
    // whether a response is shown or downloaded).
    if (go_on) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The main frame's load has failed: also what a refused response above
// becomes, and what a site that cannot be reached gives. A web address that
// the window may not show goes to the browser now, whatever the cause; and
// for any address it may not show, WebKit's error page (which would replace
// the document as well) is left out.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
    const auto& home = *static_cast<const Origin*>(data);
    const char* uri = failing_uri != nullptr ? failing_uri : "";
    return apply(decide_navigation(home, uri, NavigationScope::TopLevel), uri) ? FALSE : TRUE;
}

// window.open can ask for a view without a policy decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const auto& home = *static_cast<const Origin*>(data);
    const char* uri = request_uri(action);
    (void)apply(decide_navigation(home, uri, NavigationScope::NewWindow), uri);
    return nullptr;
}

void free_origin(gpointer data, GClosure*) { delete static_cast<Origin*>(data); }
void free_guarded(gpointer data, GClosure*) { delete static_cast<Guarded*>(data); }

}  // namespace

void guard_navigation(WebKitWebView* view, const Origin& home, std::shared_ptr<NoticeState> notice) {
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(&on_decide_policy), new Guarded{home, std::move(notice)},
                          &free_guarded, GConnectFlags{});
    g_signal_connect_data(view, "load-failed", G_CALLBACK(&on_load_failed), new Origin(home), &free_origin,
                          GConnectFlags{});
    g_signal_connect_data(view, "create", G_CALLBACK(&on_create), new Origin(home), &free_origin, GConnectFlags{});
}

}  // namespace fennic::shell::gtk
