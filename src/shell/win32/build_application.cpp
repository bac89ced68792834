// The window shell that the program builds on Windows: WebView2 views with
// the page bridge, downloads saved through the save dialog and, for a
// window of the program's own server, the navigation guard.
#include <utility>

#include "shell/application.h"
#include "shell/win32/webview2_bridge.h"
#include "shell/win32/webview2_downloads.h"
#include "shell/win32/webview2_navigation_guard.h"
#include "shell/win32/webview2_view_rules.h"
#include "shell/win32/win32_application.h"
#include "sys/open_with_default_handler.h"

namespace fennic::shell {
namespace {

class PageBinding final : public win32::ViewBinding {
public:
    PageBinding(std::unique_ptr<win32::WebView2Bridge> bridge, std::unique_ptr<win32::NavigationGuard> guard,
                std::unique_ptr<win32::DownloadSaver> downloads, std::unique_ptr<win32::ViewRules> rules)
        : bridge_(std::move(bridge)),
          guard_(std::move(guard)),
          downloads_(std::move(downloads)),
          rules_(std::move(rules)) {}
    void emit(const std::string& event, const std::string& payload_json) override { bridge_->emit(event, payload_json); }
    void notice_shown() override {
        if (guard_) guard_->notice_shown();
    }

private:
    std::unique_ptr<win32::WebView2Bridge> bridge_;
    std::unique_ptr<win32::NavigationGuard> guard_;
    std::unique_ptr<win32::DownloadSaver> downloads_;
    std::unique_ptr<win32::ViewRules> rules_;
};

// The save dialog of a download is modal to the view's window.
Result<std::unique_ptr<win32::DownloadSaver>> save_downloads(win32::Win32Application& app, ICoreWebView2* view,
                                                             const std::string& window_label) {
    return win32::DownloadSaver::attach(
        view,
        [&app, window_label]() -> std::unique_ptr<sys::Dialogs> {
            Window* window = app.get_window(window_label);
            return window != nullptr ? window->dialogs() : sys::make_system_dialogs();
        },
        [&app](std::function<void()> task) { return app.post_to_main(std::move(task)); });
}

Result<std::unique_ptr<win32::ViewBinding>> bind_page(win32::Win32Application& app, const Bridge& core,
                                                      ICoreWebView2Controller* controller, ICoreWebView2* view,
                                                      const std::string& window_label,
                                                      const std::optional<Origin>& home, bool developer_tools) {
    std::unique_ptr<win32::NavigationGuard> guard;
    if (home) {
        FENNIC_TRY(attached, win32::NavigationGuard::attach(view, *home, sys::system_opener()));
        guard = std::move(*attached);
    }
    FENNIC_TRY(rules, win32::ViewRules::attach(controller, view, home, developer_tools));
    FENNIC_TRY(bridge, win32::WebView2Bridge::attach(app, core, window_label, view, home));
    FENNIC_TRY(downloads, save_downloads(app, view, window_label));
    return std::unique_ptr<win32::ViewBinding>(
        new PageBinding(std::move(*bridge), std::move(guard), std::move(*downloads), std::move(*rules)));
}

}  // namespace

Result<std::unique_ptr<Application>> build_application(Builder builder, ShellSettings settings) {
    win32::Win32Options options;
    // Set before the options are moved into the application, which takes them over in its
    // constructor.
    options.bind_view = &bind_page;
    auto app = std::make_unique<win32::Win32Application>(std::move(builder), std::move(settings), std::move(options));
    // On failure the error is returned and the application is destroyed here, so a caller only
    // receives one that initialised.
    FENNIC_TRY(ready, app->initialise());
    return std::unique_ptr<Application>(std::move(app));
}

}  // namespace fennic::shell
