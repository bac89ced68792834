#pragma once
// The command bridge on WebView2, for one web view.
//
// WebView2 has no script world of the shell's own: the page API script, run
// at the creation of every top-level document, shares its world with the
// page's scripts, and any of them can post a message as it does. What keeps
// the admission sound is that the message's stamp does not come from the
// script at all: WebView2 itself reports, with every message, the address of
// the document that sent it (the event's Source), and the view's
// WebMessageReceived event carries messages of its top-level document only
// (frames post to events of their own, which the shell does not handle).
// The origin is taken from that Source, never from the view's current
// address, which changes before the previous document is gone. A page script
// that posts by hand gains nothing: its message is stamped with its own
// document's origin like any call through window.fennic. The page token that
// the script sends only ties calls to the document's lifetime.
//
// Replies, events and channel messages go back with PostWebMessageAsString
// rather than ExecuteScript: a message is data, so no script text is built
// from a payload, nothing is compiled per reply, and WebView2 hands it only
// to the top-level document that is current, in order. The text is
// "{page token}\n{delivery JSON}"; the page API script drops deliveries for
// another token.
//
// Each message goes as it came to the view's bridge (shell/view_bridge.h),
// which admits it, queues it and runs it from the main loop, never inside
// WebView2's event handler; this file only carries messages and deliveries.
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/bridge.h"
#include "shell/view_bridge.h"

namespace fennic::shell::win32 {

class Win32Application;

class WebView2Bridge {
public:
    // Installs the page API script and the handlers on the view, which must
    // not have loaded anything yet. With a `home` origin (the program's own
    // server), loopback callers are admitted only at its port.
    static Result<std::unique_ptr<WebView2Bridge>> attach(Win32Application& app, const Bridge& core,
                                                          std::string window_label, ICoreWebView2* view,
                                                          const std::optional<Origin>& home);
    ~WebView2Bridge();
    WebView2Bridge(const WebView2Bridge&) = delete;
    WebView2Bridge& operator=(const WebView2Bridge&) = delete;

    // Sends the event to the listeners of every page of this view.
    void emit(const std::string& event, const std::string& payload_json) { bridge_->emit(event, payload_json); }

private:
    WebView2Bridge(Win32Application& app, const Bridge& core, std::string window_label, ICoreWebView2* view,
                   const std::optional<Origin>& home);
    void receive(ICoreWebView2WebMessageReceivedEventArgs* args);
    void deliver(const std::string& token, const std::string& json_text);

    Microsoft::WRL::ComPtr<ICoreWebView2> view_;
    EventRegistrationToken message_token_{};
    EventRegistrationToken content_token_{};
    std::optional<ViewBridge> bridge_;  // ended before the view is let go
};

}  // namespace fennic::shell::win32
