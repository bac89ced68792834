#pragma once
// One top-level window of the shell, with the web view that fills it (none
// in a shell made without web views).
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "shell/shell_core.h"
#include "shell/win32/webview2_host.h"

namespace fennic::shell::win32 {

// What the shell attaches to a window's web view (the page bridge and the
// navigation guard); it lets go of the view when destroyed.
class ViewBinding {
public:
    virtual ~ViewBinding() = default;
    // Sends the event to the listeners of every page of the view.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
    // The window's notice is about to replace the page.
    virtual void notice_shown() {}
};

class Win32ShellWindow final : public ShellWindow {
public:
    // Called once the window's HWND has gone (the user closed it); the
    // object may be destroyed inside the call.
    using OnDestroyed = std::function<void(Win32ShellWindow&)>;

    // A hidden top-level window whose client area is `width` by `height`
    // logical pixels at the window's display scale, or the size and place
    // remembered in the description's geometry file; it saves them there
    // again when it goes.
    static Result<std::unique_ptr<Win32ShellWindow>> create(const WindowSpec& description, OnDestroyed on_destroyed);
    ~Win32ShellWindow() override;
    Win32ShellWindow(const Win32ShellWindow&) = delete;
    Win32ShellWindow& operator=(const Win32ShellWindow&) = delete;

    const std::string& label() const override { return label_; }
    Result<void> unminimize() override;
    Result<void> show() override;
    Result<void> set_focus() override;
    std::unique_ptr<sys::Dialogs> dialogs() const override;
    Result<void> show_notice(ShellNotice notice) override;
    void emit_to_pages(const std::string& event, const std::string& payload_json) override {
        if (binding_) binding_->emit(event, payload_json);
    }

    HWND hwnd() const { return hwnd_; }
    // How it is first shown: maximised when it was so when it last closed.
    int first_show_command() const { return opens_maximized_ ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL; }
    // The web view now fills the client area and follows its size.
    void set_view(WebView2View view) { view_ = std::move(view); }
    const WebView2View& view() const { return view_; }
    void set_binding(std::unique_ptr<ViewBinding> binding) { binding_ = std::move(binding); }
    ViewBinding* binding() const { return binding_.get(); }

    // Destroys the window without telling its owner.
    void destroy_quietly();

private:
    Win32ShellWindow(std::string label, OnDestroyed on_destroyed)
        : label_(std::move(label)), on_destroyed_(std::move(on_destroyed)) {}
    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void release_view();
    void remember_geometry() const;

    std::string label_;
    OnDestroyed on_destroyed_;
    HWND hwnd_ = nullptr;
    std::filesystem::path geometry_file_;
    bool opens_maximized_ = false;
    // Only a window that was on screen is remembered: where the system put
    // one that never showed says nothing about where the user wants it.
    bool shown_ = false;
    WebView2View view_;
    std::unique_ptr<ViewBinding> binding_;
    // The notice's button: the message its script posts, and what it runs.
    std::wstring notice_message_;
    std::function<void()> on_notice_button_;
    EventRegistrationToken notice_token_{};
    bool notice_handler_ = false;
};

}  // namespace fennic::shell::win32
