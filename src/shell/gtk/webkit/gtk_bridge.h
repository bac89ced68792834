#pragma once
// The command bridge on WebKitGTK, for one web view.
//
// Calls travel through a script message handler with reply that exists only
// in a script world of the shell's own. The script of that world, injected
// into the top frame before anything else, is the only one that can post to
// the handler; it stamps every call with its document's origin, whether it
// is the top frame and a random token naming the document, and relays
// between the page's own scripts and the shell through DOM events that carry
// JSON text. Events and channel messages go back by running script in that
// same world. The web view's current address is never consulted: it changes
// before the previous document is gone. Calls too large for a script message
// come by a request to the shell's own URI scheme (gtk_large_calls.h), and
// small calls by the page-call connection when the web process has one
// (gtk_page_calls.h). Each of them hands its messages to the view's bridge
// (shell/view_bridge.h), which admits, queues and runs them; this file only
// carries them and the deliveries.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge.h"
#include "shell/large_call.h"
#include "shell/page.h"
#include "shell/view_bridge.h"
#include "sys/event_loop.h"

namespace fennic::shell::gtk {

inline constexpr const char* kBridgeWorld = "fennic-bridge";
inline constexpr const char* kBridgeHandler = "fennic";

// The script of the shell's world.
std::string bridge_world_script();

class GtkBridge {
public:
    // Installs the scripts and the handler on the view's content manager;
    // the view must not have loaded anything yet. With a `home` origin (the
    // program's own server), loopback callers are admitted only at its port.
    GtkBridge(App& app, const Bridge& core, std::string window_label, WebKitWebView* view,
              const std::optional<Origin>& home = std::nullopt);
    ~GtkBridge();
    GtkBridge(const GtkBridge&) = delete;
    GtkBridge& operator=(const GtkBridge&) = delete;

    // Sends the event to the listeners of every page of this view.
    void emit(const std::string& event, const std::string& payload_json) { bridge_->emit(event, payload_json); }

    // The view's bridge, which every transport of this view hands its
    // messages to.
    ViewBridge& view_bridge() { return *bridge_; }

    // The bridge of a view, or nothing.
    static GtkBridge* of(WebKitWebView* view);
    // The bridge of the view whose page has this id, or nothing.
    static GtkBridge* for_page(std::uint64_t page_id);

    // False once the bridge is gone; for work that outlives a callback.
    std::shared_ptr<const bool> alive() const { return bridge_->alive(); }
    // The calls in pieces whose last piece has not arrived yet.
    OpenLargeCalls& open_calls() { return open_calls_; }

private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    void deliver(const std::string& token, const std::string& json_text);

    WebKitWebView* view_;
    WebKitUserContentManager* manager_;
    sys::EventLoop loop_;
    OpenLargeCalls open_calls_;
    std::optional<ViewBridge> bridge_;  // ended before the view is let go
};

}  // namespace fennic::shell::gtk
