// The web engine on WebKitGTK: one web context for the program, web views
// with the command bridge, the navigation guard, the large-call scheme and
// the page-call connections of its web processes.
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

#include "shell/gtk/web_engine.h"
#include "shell/gtk/webkit/gtk_bridge.h"
#include "shell/gtk/webkit/gtk_downloads.h"
#include "shell/gtk/webkit/gtk_context_menu.h"
#include "shell/gtk/webkit/gtk_developer_tools.h"
#include "shell/gtk/webkit/gtk_large_calls.h"
#include "shell/gtk/webkit/gtk_navigation_guard.h"
#include "shell/gtk/webkit/gtk_page_calls.h"
#include "shell/gtk/webkit/gtk_permissions.h"
#include "shell/notice_page.h"
#include "sys/paths.h"
#include "sys/startup_trace.h"

namespace fennic::shell::gtk {
namespace {

void trace_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    switch (event) {
        case WEBKIT_LOAD_STARTED: sys::trace_startup("page-started"); break;
        case WEBKIT_LOAD_COMMITTED: sys::trace_startup("page-committed"); break;
        case WEBKIT_LOAD_FINISHED: sys::trace_startup("page-finished"); break;
        default: break;
    }
}

// The engine keeps cookies in memory only unless it is given a store: a
// cookie the page or its server set to last goes with the program. They are
// kept in an SQLite file beside the engine's other data, so that the purge
// deletes them with it.
void keep_cookies(WebKitWebsiteDataManager* manager, const std::filesystem::path& data_dir) {
    const std::string file = (data_dir / "webkit" / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

// Each view gets a content manager of its own, so that its bridge knows
// which window a call comes from.
WebKitWebView* new_view(WebKitWebContext* context) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr)));
    g_object_unref(manager);
    return view;
}

class WebKitPane final : public WebPane {
public:
    WebKitPane(App& app, const Bridge& core, const std::string& label, WebKitWebView* view,
               const std::optional<Origin>& home, std::shared_ptr<NoticeState> notice)
        : view_(view), bridge_(app, core, label, view, home), home_(home), notice_(std::move(notice)) {}
    ~WebKitPane() override {
        g_signal_handlers_disconnect_by_data(view_, this);
        if (notice_handler_) {
            WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
            g_signal_handlers_disconnect_by_data(manager, this);
            webkit_user_content_manager_unregister_script_message_handler_in_world(manager, kNoticeHandler,
                                                                                   kNoticeWorld);
        }
        g_object_unref(view_);
    }
    WebKitPane(const WebKitPane&) = delete;
    WebKitPane& operator=(const WebKitPane&) = delete;

    GtkWidget* widget() const override { return GTK_WIDGET(view_); }
    void load(const std::string& url, std::function<void()> on_committed, std::function<void()> on_loaded) override {
        if ((on_committed || on_loaded) && !watching_load_) {
            g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitPane::on_load_changed), this);
            g_signal_connect(view_, "load-failed", G_CALLBACK(&WebKitPane::on_load_failed), this);
            watching_load_ = true;
        }
        committed_ = std::move(on_committed);
        loaded_ = std::move(on_loaded);
        load_failed_ = false;
        webkit_web_view_load_uri(view_, url.c_str());
    }
    void emit(const std::string& event, const std::string& payload_json) override {
        bridge_.emit(event, payload_json);
    }

    // The notice is loaded in place under the home origin's address, so the
    // navigation guard's rule (the top-level document stays on the home
    // origin) holds for it as for every other document, and the bridge is
    // opened to no other origin. Its button reaches the shell through a
    // message handler of its own that exists only in a script world of the
    // notice's: the script that ties the button to it runs in that world
    // once the notice has loaded, and no script of a page can post to it.
    void show_notice(const std::string& document, std::function<void()> on_button) override {
        if (!notice_handler_) {
            WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
            webkit_user_content_manager_register_script_message_handler_in_world(manager, kNoticeHandler,
                                                                                 kNoticeWorld);
            g_signal_connect(manager, (std::string("script-message-received::") + kNoticeHandler).c_str(),
                             G_CALLBACK(&WebKitPane::on_notice_message), this);
            g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitPane::on_notice_load_changed), this);
            notice_handler_ = true;
        }
        on_notice_button_ = std::move(on_button);
        notice_loading_ = true;
        notice_->shown = true;
        notice_->own_load_pending = true;
        const std::string base = home_ ? origin_text(*home_) + "/" : "about:blank";
        webkit_web_view_load_html(view_, document.c_str(), base.c_str());
    }

private:
    static constexpr const char* kNoticeWorld = "fennic-notice";
    static constexpr const char* kNoticeHandler = "fennicNotice";

    static void on_notice_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitPane*>(data);
        if (event != WEBKIT_LOAD_FINISHED || !std::exchange(self->notice_loading_, false)) return;
        const std::string script = std::string("document.getElementById('") + kNoticeButtonId +
                                   "').addEventListener('click', () => window.webkit.messageHandlers." +
                                   kNoticeHandler + ".postMessage('pressed'));";
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kNoticeWorld, nullptr, nullptr, nullptr,
                                            nullptr);
    }

    static void on_notice_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
        auto* self = static_cast<WebKitPane*>(data);
        if (self->on_notice_button_) self->on_notice_button_();
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitPane*>(data);
        if (event == WEBKIT_LOAD_COMMITTED && self->committed_) std::exchange(self->committed_, nullptr)();
        if (event != WEBKIT_LOAD_FINISHED) return;
        const bool failed = std::exchange(self->load_failed_, false);
        if (self->loaded_ && !failed && answered_with_success(view)) std::exchange(self->loaded_, nullptr)();
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
        static_cast<WebKitPane*>(data)->load_failed_ = true;
        return FALSE;
    }

    // The document came from a server that answered its request with
    // success (after any redirects); an error page does not count.
    static bool answered_with_success(WebKitWebView* view) {
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
        const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
        return status >= 200 && status < 300;
    }

    WebKitWebView* view_;  // owned reference, released after the bridge's
    GtkBridge bridge_;
    std::optional<Origin> home_;
    std::shared_ptr<NoticeState> notice_;
    std::function<void()> committed_;
    std::function<void()> loaded_;
    bool watching_load_ = false;
    bool load_failed_ = false;
    bool notice_handler_ = false;
    bool notice_loading_ = false;
    std::function<void()> on_notice_button_;
};

class WebKitEngine final : public WebEngine {
public:
    WebKitEngine() = default;
    ~WebKitEngine() override {
        if (spare_view_ != nullptr) g_object_unref(spare_view_);
        if (context_ != nullptr) g_object_unref(context_);
    }
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;

    std::string version() const override {
        return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
               "." + std::to_string(webkit_get_micro_version());
    }

    void prepare(const std::optional<std::filesystem::path>& data_dir) override {
        if (context_ == nullptr) {
            // The web view's own data (storage, cookies, cache) lives in the
            // application's local-data folder, so purging that folder purges
            // it too.
            WebKitWebsiteDataManager* manager = nullptr;
            if (data_dir) {
                const std::string data = (*data_dir / "webkit" / "data").string();
                const std::string cache = (*data_dir / "webkit" / "cache").string();
                manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                          cache.c_str(), nullptr);
                keep_cookies(manager, *data_dir);
            } else {
                manager = webkit_website_data_manager_new_ephemeral();
            }
            context_ = webkit_web_context_new_with_website_data_manager(manager);
            g_object_unref(manager);
            register_large_call_scheme(context_);
            save_downloads_through_dialog(context_, loop_);
            if (const auto dir = sys::executable_dir()) page_calls_ = serve_page_calls(context_, *dir / kWebProcessFolder);
        }
        if (spare_view_ == nullptr && !opened_any_) {
            // The first pane's view, made ahead: making it starts the
            // engine's network process, and a script run in its initial
            // empty document starts its web process. Both then start up while
            // the server does; the page itself is loaded only by the pane,
            // and the web process that has loaded nothing yet is the one the
            // page gets.
            spare_view_ = new_view(context_);
            webkit_web_view_evaluate_javascript(spare_view_, "void 0", -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
            sys::trace_startup("web-engine-prepared");
        }
    }

    Result<std::unique_ptr<WebPane>> open_pane(App& app, const Bridge& core, const std::string& label,
                                               const std::optional<Origin>& home, bool developer_tools,
                                               const std::optional<std::filesystem::path>& data_dir) override {
        if (context_ == nullptr) prepare(data_dir);
        opened_any_ = true;
        WebKitWebView* view = std::exchange(spare_view_, nullptr);
        if (view == nullptr) view = new_view(context_);
        if (view == nullptr) return make_error("the web view could not be created");
        auto notice = std::make_shared<NoticeState>();
        if (home) guard_navigation(view, *home, notice);
        if (developer_tools) offer_developer_tools(view);
        trim_context_menu(view, developer_tools);
        answer_permission_requests(view, home);
        g_signal_connect(view, "load-changed", G_CALLBACK(trace_load), nullptr);
        return std::unique_ptr<WebPane>(std::make_unique<WebKitPane>(app, core, label, view, home, std::move(notice)));
    }

private:
    sys::EventLoop loop_;  // the downloads ask their questions from it while the context lives
    WebKitWebContext* context_ = nullptr;
    std::unique_ptr<PageCallServer> page_calls_;
    WebKitWebView* spare_view_ = nullptr;
    bool opened_any_ = false;
};

}  // namespace
}  // namespace fennic::shell::gtk

extern "C" __attribute__((visibility("default"))) fennic::shell::gtk::WebEngine* fennic_web_engine() {
    return new fennic::shell::gtk::WebKitEngine();
}
