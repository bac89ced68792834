#include "shell/gtk/webkit/gtk_bridge.h"

#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "shell/admission.h"
#include "shell/large_call.h"
#include "shell/page_api_script.h"
#include "shell/page_call_frames.h"
#include "shell/scripts/embedded_scripts.h"

namespace fennic::shell::gtk {
namespace {

constexpr const char* kBridgeKey = "fennic-bridge";

// The live bridges, and the bridge of each page id seen so far. A view's
// page id changes when its document moves to another web process; a call
// from the page it showed before still names the old id, and still reaches
// the view's bridge, which judges it by its page token.
std::set<GtkBridge*>& live_bridges() {
    static std::set<GtkBridge*> bridges;
    return bridges;
}
std::map<std::uint64_t, GtkBridge*>& bridges_by_page() {
    static std::map<std::uint64_t, GtkBridge*> bridges;
    return bridges;
}

// A reply that answers the script message once, with the envelope as a
// string: the page side only ever receives JSON text, never live objects.
Reply make_reply(WebKitScriptMessageReply* handle, JSCContext* context) {
    webkit_script_message_reply_ref(handle);
    g_object_ref(context);
    return Reply([handle, context](bool ok, const std::string& text) {
        const std::string envelope = reply_envelope(ok, text);
        JSCValue* value = jsc_value_new_string(context, envelope.c_str());
        webkit_script_message_reply_return_value(handle, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(handle);
        g_object_unref(context);
    });
}

}  // namespace

std::string bridge_world_script() {
    // The script is src/shell/scripts/bridge_world.js, embedded at build
    // time; its quoted placeholders become JSON string literals here.
    std::string script(scripts::bridge_world());
    const auto replace = [&script](std::string_view marker, std::string_view text) {
        const std::string literal = to_json_text(nlohmann::json(std::string(text)));
        for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at + literal.size())) {
            script.replace(at, marker.size(), literal);
        }
    };
    replace("\"@HANDLER@\"", kBridgeHandler);
    replace("\"@CALL@\"", kCallEvent);
    replace("\"@DELIVER@\"", kDeliverEvent);
    replace("\"@LARGE_CALL@\"", kLargeCallAddress);
    return script;
}

GtkBridge::GtkBridge(App& app, const Bridge& core, std::string window_label, WebKitWebView* view,
                     const std::optional<Origin>& home)
    : app_(app),
      core_(core),
      policy_(home ? core.policy().narrowed_to_port(home->port) : core.policy()),
      label_(std::move(window_label)),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)))),
      pages_(label_, [this](const std::string& token, const std::string& text) { deliver(token, text); }),
      alive_(std::make_shared<bool>(true)) {
    const std::string detailed = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(manager_, detailed.c_str(), G_CALLBACK(&GtkBridge::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kBridgeHandler, kBridgeWorld);

    const std::string world_script = bridge_world_script();
    WebKitUserScript* bridge = webkit_user_script_new_for_world(
        world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, bridge);
    webkit_user_script_unref(bridge);

    const std::string api(page_api_script());
    WebKitUserScript* page_api =
        webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, page_api);
    webkit_user_script_unref(page_api);

    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkBridge::on_load_changed), this);
    g_object_set_data(G_OBJECT(view_), kBridgeKey, this);
    live_bridges().insert(this);

    // A document that the back/forward cache brings back keeps the token of
    // a page that ended when it was left, and every call of it would be
    // refused. Without that cache, going back loads the document anew, with
    // a fresh token and the page's own set-up run again.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_), FALSE);
}

GtkBridge::~GtkBridge() {
    *alive_ = false;
    g_object_set_data(G_OBJECT(view_), kBridgeKey, nullptr);
    live_bridges().erase(this);
    std::erase_if(bridges_by_page(), [this](const auto& entry) { return entry.second == this; });
    if (idle_ != 0) g_source_remove(idle_);
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kBridgeHandler, kBridgeWorld);
    pages_.close_all();
    // Unanswered calls are told that the window has gone.
    auto queue = std::move(queue_);
    queue_.clear();
    for (auto& pending : queue) pending.reply.reject("the window closed before the command ran");
    g_object_unref(manager_);
    g_object_unref(view_);
}

gboolean GtkBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto* self = static_cast<GtkBridge*>(data);
    self->receive(value, make_reply(reply, jsc_value_get_context(value)));
    return TRUE;
}

// Admission happens here, while the message is still in the order in which
// WebKit delivered it relative to the view's navigation; the call itself
// runs from the queue.
void GtkBridge::receive(JSCValue* value, Reply reply) {
    if (!jsc_value_is_string(value)) return reply.reject(kMalformedMessage);
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (bytes == nullptr) return reply.reject(kMalformedMessage);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The string's bytes end with the terminating NUL.
    if (size > 0 && data[size - 1] == '\0') --size;
    const std::string_view raw(data != nullptr ? data : "", size);

    auto message = parse_inbound_message(raw);
    if (!message) {
        g_bytes_unref(bytes);
        return reply.reject(message.error());
    }
    auto page = admit_call(policy_, pages_,
                           {CallerStamp{label_, message->origin, message->top_frame}, message->page_token, true});
    if (!page) {
        g_bytes_unref(bytes);
        return reply.reject(page.error());
    }
    if (message->body.empty()) {
        // The bridge script makes its page known before its first large call.
        g_bytes_unref(bytes);
        return reply.resolve_json("null");
    }
    auto call = decode_call(message->body);
    g_bytes_unref(bytes);
    enqueue(std::move(*page), std::move(call), std::move(reply));
}

void GtkBridge::receive_page_call(std::string_view raw, std::function<void(std::string_view)> send) {
    auto message = parse_inbound_message(raw);
    if (!message) return send(page_call_reply_body(0, reply_envelope(false, message.error())));
    auto page = admit_call(policy_, pages_,
                           {CallerStamp{label_, message->origin, message->top_frame}, message->page_token, false});
    if (!page) return send(page_call_reply_body(0, reply_envelope(false, page.error())));
    if (message->body.empty()) return send(page_call_reply_body(0, reply_envelope(false, kMalformedMessage)));
    // The reply names how many deliveries this page had been sent before
    // it: they travel by the engine, the reply by the connection, and the
    // bridge script holds the reply back until they have arrived.
    Reply reply([alive = alive_, this, token = message->page_token, send = std::move(send)](bool ok,
                                                                                          const std::string& text) {
        std::uint64_t before = 0;
        if (*alive) {
            const auto found = delivered_.find(token);
            if (found != delivered_.end()) before = found->second;
        }
        send(page_call_reply_body(before, reply_envelope(ok, text)));
    });
    enqueue(std::move(*page), decode_call(message->body), std::move(reply));
}

GtkBridge* GtkBridge::for_page(std::uint64_t page_id) {
    auto& known = bridges_by_page();
    if (const auto found = known.find(page_id); found != known.end()) return found->second;
    for (GtkBridge* bridge : live_bridges()) {
        if (webkit_web_view_get_page_id(bridge->view_) == page_id) return known[page_id] = bridge;
    }
    return nullptr;
}

GtkBridge* GtkBridge::of(WebKitWebView* view) {
    return view != nullptr ? static_cast<GtkBridge*>(g_object_get_data(G_OBJECT(view), kBridgeKey)) : nullptr;
}

Result<std::shared_ptr<Page>> GtkBridge::admit_large(const InboundMessage& message,
                                                     std::optional<std::string_view> origin_header) {
    return admit_call(policy_, pages_,
                      {CallerStamp{label_, message.origin, message.top_frame}, message.page_token, false, true,
                       origin_header});
}

void GtkBridge::enqueue(std::shared_ptr<Page> page, Result<DecodedCall> call, Reply reply) {
    queue_.push_back(Pending{std::move(page), std::move(call), std::move(reply)});
    schedule();
}

// Calls run one at a time from the main loop. A command that runs a modal
// dialog spins a nested loop; calls that arrive meanwhile wait for it.
void GtkBridge::schedule() {
    if (!busy_ && idle_ == 0 && !queue_.empty()) idle_ = g_idle_add(&GtkBridge::run_next, this);
}

gboolean GtkBridge::run_next(gpointer data) {
    auto* self = static_cast<GtkBridge*>(data);
    self->idle_ = 0;
    if (self->busy_ || self->queue_.empty()) return G_SOURCE_REMOVE;
    Pending pending = std::move(self->queue_.front());
    self->queue_.pop_front();

    const auto alive = self->alive_;
    self->busy_ = true;
    self->core_.run(self->app_, pending.page, std::move(pending.call), pending.reply);
    if (!*alive) return G_SOURCE_REMOVE;
    self->busy_ = false;
    self->schedule();
    return G_SOURCE_REMOVE;
}

void GtkBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has replaced the old one: the old page's listeners,
    // resources and unfinished calls go with it.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkBridge*>(data);
    self->pages_.close_all();
    self->open_calls_.close_ended();
    self->delivered_.clear();
}

void GtkBridge::deliver(const std::string& token, const std::string& json_text) {
    ++delivered_[token];
    std::string script = "window.__fennicDeliver && window.__fennicDeliver(";
    script += to_json_text(nlohmann::json(token));
    script += ',';
    script += to_json_text(nlohmann::json(json_text));
    script += ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkBridge::emit(const std::string& event, const std::string& payload_json) {
    for (const auto& page : pages_.pages()) page->deliver_event(event, payload_json);
}

}  // namespace fennic::shell::gtk
