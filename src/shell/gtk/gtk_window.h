#pragma once
// One top-level GTK window holding a WebKit web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/gtk/gtk_bridge.h"

namespace fennic::shell::gtk {

class GtkShellWindow final : public Window {
public:
    GtkShellWindow(std::string label, GtkWindow* window, WebKitWebView* view)
        : label_(std::move(label)), window_(window), view_(view) {}

    const std::string& label() const override { return label_; }
    Result<void> unminimize() override;
    Result<void> show() override;
    Result<void> set_focus() override;
    void* native_handle() const override { return window_; }

    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }

    // The bridge of the window's view; set once the view exists.
    void set_bridge(std::unique_ptr<GtkBridge> bridge) { bridge_ = std::move(bridge); }
    GtkBridge* bridge() const { return bridge_.get(); }

private:
    std::string label_;
    GtkWindow* window_;
    WebKitWebView* view_;
    std::unique_ptr<GtkBridge> bridge_;
};

}  // namespace fennic::shell::gtk
