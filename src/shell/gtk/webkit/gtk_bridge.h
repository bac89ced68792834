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
// (gtk_page_calls.h); both join the same queue.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge.h"
#include "shell/large_call.h"
#include "shell/page.h"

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
    void emit(const std::string& event, const std::string& payload_json);

    PageRegistry& pages() { return pages_; }

    // The bridge of a view, or nothing.
    static GtkBridge* of(WebKitWebView* view);
    // False once the bridge is gone; for work that outlives a callback.
    std::shared_ptr<const bool> alive() const { return alive_; }

    // The bridge of the view whose page has this id, or nothing.
    static GtkBridge* for_page(std::uint64_t page_id);

    // A call by the page-call connection (gtk_page_calls.h): the message as
    // on the message path, admitted only for a page already known
    // (admission.h), then queued like any other call. `send`
    // takes the reply: the number of deliveries (events, channel messages)
    // sent to the page before it, a newline, then the reply's JSON text.
    void receive_page_call(std::string_view raw, std::function<void(std::string_view)> send);

    // A large call whose stamp and call's JSON have arrived: admitted for a
    // page already known whose stamp agrees with the request's Origin
    // header (admission.h), or refused. Gives the calling page.
    Result<std::shared_ptr<Page>> admit_large(const InboundMessage& message,
                                              std::optional<std::string_view> origin_header);
    // The calls in pieces whose last piece has not arrived yet.
    OpenLargeCalls& open_calls() { return open_calls_; }
    // The decoders of raw arguments that the program's commands ask for.
    ArgumentDecoders argument_decoders() const {
        return [&core = core_](std::string_view command, std::string_view key, std::size_t expected_size) {
            return core.argument_decoder(command, key, expected_size);
        };
    }
    // Queues a call that has been admitted, to run after those before it.
    void enqueue(std::shared_ptr<Page> page, Result<DecodedCall> call, Reply reply);

private:
    struct Pending {
        std::shared_ptr<Page> page;
        Result<DecodedCall> call;
        Reply reply;
    };

    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean run_next(gpointer self);

    void receive(JSCValue* value, Reply reply);
    void schedule();
    void deliver(const std::string& token, const std::string& json_text);

    App& app_;
    const Bridge& core_;
    CallerPolicy policy_;
    std::string label_;
    WebKitWebView* view_;
    WebKitUserContentManager* manager_;
    PageRegistry pages_;
    OpenLargeCalls open_calls_;
    std::deque<Pending> queue_;
    std::map<std::string, std::uint64_t> delivered_;  // deliveries sent, by page token
    guint idle_ = 0;
    bool busy_ = false;
    std::shared_ptr<bool> alive_;
};

}  // namespace fennic::shell::gtk
