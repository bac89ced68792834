#include "shell/win32/webview2_bridge.h"

#include <utility>

#include "shell/page_api_script.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/hresult_text.h"
#include "shell/win32/win32_application.h"
#include "sys/win32/wide_text.h"

namespace fennic::shell::win32 {
namespace {

// A string that WebView2 allocated, as UTF-8; freed here.
std::string take_text(LPWSTR text) {
    if (text == nullptr) return {};
    std::string utf8 = sys::win32::to_utf8(text);
    ::CoTaskMemFree(text);
    return utf8;
}

}  // namespace

WebView2Bridge::WebView2Bridge(Win32Application& app, const Bridge& core, std::string window_label,
                               ICoreWebView2* view, const std::optional<Origin>& home)
    : view_(view) {
    bridge_.emplace(
        app, core, std::move(window_label), home,
        [this](const std::string& token, const std::string& text) { deliver(token, text); },
        [&app](std::function<void()> task) { app.post_to_main(std::move(task)); });
}

Result<std::unique_ptr<WebView2Bridge>> WebView2Bridge::attach(Win32Application& app, const Bridge& core,
                                                               std::string window_label, ICoreWebView2* view,
                                                               const std::optional<Origin>& home) {
    std::unique_ptr<WebView2Bridge> bridge(new WebView2Bridge(app, core, std::move(window_label), view, home));
    WebView2Bridge* self = bridge.get();

    // The script must be registered before the first navigation starts, so
    // the registration's answer is waited for.
    struct Added {
        bool done = false;
        HRESULT result = S_OK;
    };
    auto added = std::make_shared<Added>();
    const std::wstring script = sys::win32::to_wide(webview2_page_api_script());
    HRESULT hr = view->AddScriptToExecuteOnDocumentCreated(
        script.c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                            [added](HRESULT result, LPCWSTR) -> HRESULT {
                                added->result = result;
                                added->done = true;
                                return S_OK;
                            })
                            .Get());
    if (FAILED(hr)) return make_error("the page API could not be installed: " + hresult_text(hr));
    app.pump_until([added] { return added->done; }, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    if (!added->done) return make_error("the page API was not installed within 30 seconds");
    if (FAILED(added->result)) return make_error("the page API could not be installed: " + hresult_text(added->result));

    hr = view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                self->receive(args);
                return S_OK;
            })
            .Get(),
        &self->message_token_);
    if (FAILED(hr)) return make_error("the page bridge could not be installed: " + hresult_text(hr));

    // A new document is replacing the old one: the old page's listeners and
    // resources go with it. WebView2 raises this before any script of the
    // new document runs, so its first call finds the old pages ended.
    hr = view->add_ContentLoading(make_handler<ICoreWebView2ContentLoadingEventHandler>(
                                      [self](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                                          self->bridge_->document_replaced();
                                          return S_OK;
                                      })
                                      .Get(),
                                  &self->content_token_);
    if (FAILED(hr)) return make_error("the page bridge could not be installed: " + hresult_text(hr));
    return bridge;
}

WebView2Bridge::~WebView2Bridge() {
    view_->remove_WebMessageReceived(message_token_);
    view_->remove_ContentLoading(content_token_);
    bridge_.reset();
}

void WebView2Bridge::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return;
    const std::string address = take_text(source);
    LPWSTR text = nullptr;
    // Anything but a string is not a call of the page API.
    if (FAILED(args->TryGetWebMessageAsString(&text))) return;
    const std::string raw = take_text(text);
    bridge_->receive({Transport::posted_message, raw, address, nullptr});
}

void WebView2Bridge::deliver(const std::string& token, const std::string& json_text) {
    std::string message = token;
    message += '\n';
    message += json_text;
    const std::wstring wide = sys::win32::to_wide(message);
    view_->PostWebMessageAsString(wide.c_str());
}

}  // namespace fennic::shell::win32
