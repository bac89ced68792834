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

// Answers the script message with the reply's text as a string: the page
// side only ever receives JSON text, never live objects. A message is
// answered once, so the answer takes the references it holds.
std::function<void(std::string_view)> answer_to(WebKitScriptMessageReply* handle, JSCContext* context) {
    webkit_script_message_reply_ref(handle);
    g_object_ref(context);
    return [handle, context](std::string_view text) {
        JSCValue* value = jsc_value_new_string(context, std::string(text).c_str());
        webkit_script_message_reply_return_value(handle, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(handle);
        g_object_unref(context);
    };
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
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)))) {
    // Calls wait for the loop to be idle, behind the engine's own work.
    bridge_.emplace(
        app, core, std::move(window_label), home,
        [this](const std::string& token, const std::string& text) { deliver(token, text); },
        [this](std::function<void()> task) { loop_.post(std::move(task), sys::LoopPriority::Idle); });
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
    g_object_set_data(G_OBJECT(view_), kBridgeKey, nullptr);
    live_bridges().erase(this);
    std::erase_if(bridges_by_page(), [this](const auto& entry) { return entry.second == this; });
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kBridgeHandler, kBridgeWorld);
    bridge_.reset();
    g_object_unref(manager_);
    g_object_unref(view_);
}

gboolean GtkBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto* self = static_cast<GtkBridge*>(data);
    auto answer = answer_to(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        answer(reply_envelope(false, kMalformedMessage));
        return TRUE;
    }
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (bytes == nullptr) {
        answer(reply_envelope(false, kMalformedMessage));
        return TRUE;
    }
    gsize size = 0;
    const auto* data_bytes = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The string's bytes end with the terminating NUL.
    if (size > 0 && data_bytes[size - 1] == '\0') --size;
    // Nothing of the message is kept past this call.
    self->bridge_->receive(
        {Transport::engine_message, std::string_view(data_bytes != nullptr ? data_bytes : "", size), {}, std::move(answer)});
    g_bytes_unref(bytes);
    return TRUE;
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

void GtkBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has replaced the old one: the old page's listeners,
    // resources and unfinished calls go with it.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkBridge*>(data);
    self->bridge_->document_replaced();
    self->open_calls_.close_ended();
}

void GtkBridge::deliver(const std::string& token, const std::string& json_text) {
    std::string script = "window.__fennicDeliver && window.__fennicDeliver(";
    script += to_json_text(nlohmann::json(token));
    script += ',';
    script += to_json_text(nlohmann::json(json_text));
    script += ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace fennic::shell::gtk
