#pragma once
// One top-level GTK window holding a web view.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/shell_core.h"
#include "shell/gtk/web_engine.h"
#include "sys/event_loop.h"

namespace fennic::shell::gtk {

class GtkShellWindow final : public ShellWindow {
public:
    GtkShellWindow(std::string label, GtkWindow* window, std::unique_ptr<WebPane> pane)
        : label_(std::move(label)), window_(window), pane_(std::move(pane)) {}
    ~GtkShellWindow() override = default;
    GtkShellWindow(const GtkShellWindow&) = delete;
    GtkShellWindow& operator=(const GtkShellWindow&) = delete;

    // Loads the page and shows the window for the first time once the
    // page's answer has begun to arrive, or after `at_latest` if it has not
    // by then. Shown first, the window's first drawing (about 100 ms under
    // software rendering) holds the loop while the load waits its turn on
    // it, and the user sees an empty window meanwhile; shown on the answer,
    // the drawing overlaps the server's work and the window opens on the
    // page.
    // `on_loaded` as WebPane::load has it.
    void load_and_show(const std::string& url, std::chrono::milliseconds at_latest, std::function<void()> on_loaded);

    const std::string& label() const override { return label_; }
    Result<void> unminimize() override;
    Result<void> show() override;
    Result<void> set_focus() override;
    std::unique_ptr<sys::Dialogs> dialogs() const override;
    Result<void> show_notice(ShellNotice notice) override;
    void emit_to_pages(const std::string& event, const std::string& payload_json) override {
        pane_->emit(event, payload_json);
    }

    GtkWindow* gtk_window() const { return window_; }
    // The window's web view with its bridge.
    WebPane& pane() const { return *pane_; }

private:
    void show_first_time();

    std::string label_;
    GtkWindow* window_;
    std::unique_ptr<WebPane> pane_;
    bool shown_ = false;
    sys::EventLoop loop_;
    sys::LoopSource show_deadline_;  // the pending fallback
};

}  // namespace fennic::shell::gtk
