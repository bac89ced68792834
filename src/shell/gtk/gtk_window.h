#pragma once
// One top-level GTK window holding a web view.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/gtk/web_engine.h"

namespace fennic::shell::gtk {

class GtkShellWindow final : public Window {
public:
    GtkShellWindow(std::string label, GtkWindow* window, std::unique_ptr<WebPane> pane)
        : label_(std::move(label)), window_(window), pane_(std::move(pane)) {}

    const std::string& label() const override { return label_; }
    Result<void> unminimize() override;
    Result<void> show() override;
    Result<void> set_focus() override;
    void* native_handle() const override { return window_; }

    GtkWindow* gtk_window() const { return window_; }
    // The window's web view with its bridge.
    WebPane& pane() const { return *pane_; }

private:
    std::string label_;
    GtkWindow* window_;
    std::unique_ptr<WebPane> pane_;
};

}  // namespace fennic::shell::gtk
