#include "shell/win32/win32_window.h"

#include <nlohmann/json.hpp>

#include "common/random_hex.h"
#include "shell/notice_page.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/hresult_text.h"
#include "shell/win32/window_memory.h"
#include "sys/win32/dialogs.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::shell::win32 {
namespace {

constexpr const wchar_t* kWindowClass = L"FennicWindow";

Result<void> register_class() {
    static ATOM atom = 0;
    if (atom != 0) return {};
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    // The program's own icon when it carries one (resource 1), else the
    // system's.
    window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
    if (window_class.hIcon == nullptr) window_class.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    atom = ::RegisterClassExW(&window_class);
    if (atom == 0) return make_error("the window class could not be registered: " + sys::win32::system_error_text(::GetLastError()));
    return {};
}

}  // namespace

Result<std::unique_ptr<Win32ShellWindow>> Win32ShellWindow::create(const WindowSpec& description,
                                                                   OnDestroyed on_destroyed) {
    FENNIC_CHECK(register_class());
    std::unique_ptr<Win32ShellWindow> window(new Win32ShellWindow(description.label, std::move(on_destroyed)));
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!description.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    const std::wstring title = sys::win32::to_wide(description.title);
    HWND hwnd = ::CreateWindowExW(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) return make_error("the window could not be created: " + sys::win32::system_error_text(::GetLastError()));
    window->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32ShellWindow::window_procedure));

    // The size is logical, scaled to the display the window is on and grown
    // by the frame so that the client area gets it; the geometry the user
    // left it in last time, where there is one.
    window->geometry_file_ = description.geometry_file;
    window->opens_maximized_ =
        place_remembered_window(hwnd, description.geometry_file, description.width, description.height);
    return window;
}

Win32ShellWindow::~Win32ShellWindow() { destroy_quietly(); }

// The notice replaces the document's content in place, by script, rather than
// by a navigation: the document stays the one on the program's own server,
// so the navigation guard's rule (the top-level document stays on that
// origin) holds without an exception and the bridge is opened to no other
// origin. The script that writes it ties the button to a message that only
// it knows (a random text made for this notice), which the window's own
// handler below answers; the bridge, which reads only its own messages,
// never sees a call from it.
Result<void> Win32ShellWindow::show_notice(ShellNotice notice) {
    if (!view_.view) return make_error("the window has no web view");
    if (!notice_handler_) {
        const HRESULT added = view_.view->add_WebMessageReceived(
            make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                    LPWSTR text = nullptr;
                    if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
                    const bool pressed = !notice_message_.empty() && notice_message_ == text;
                    ::CoTaskMemFree(text);
                    if (pressed && on_notice_button_) on_notice_button_();
                    return S_OK;
                })
                .Get(),
            &notice_token_);
        if (FAILED(added)) return make_error("the notice could not be shown: " + hresult_text(added));
        notice_handler_ = true;
    }
    if (binding_) binding_->notice_shown();
    const std::string message = "fennic-notice:" + random_hex(16);
    notice_message_ = sys::win32::to_wide(message);
    on_notice_button_ = std::move(notice.on_button);
    const std::string script = "(() => { const message = " + nlohmann::json(message).dump() +
                               "; document.open(); document.write(" +
                               nlohmann::json(notice_document(notice)).dump() +
                               "); document.close(); document.getElementById(" +
                               nlohmann::json(kNoticeButtonId).dump() +
                               ").addEventListener('click', () => window.chrome.webview.postMessage(message)); })();";
    const HRESULT run = view_.view->ExecuteScript(sys::win32::to_wide(script).c_str(), nullptr);
    if (FAILED(run)) return make_error("the notice could not be shown: " + hresult_text(run));
    return show();
}

void Win32ShellWindow::release_view() {
    // The binding lets go of the view's events before the view closes.
    binding_.reset();
    if (notice_handler_ && view_.view) view_.view->remove_WebMessageReceived(notice_token_);
    notice_handler_ = false;
    if (view_.controller) view_.controller->Close();
    view_ = WebView2View{};
}

void Win32ShellWindow::destroy_quietly() {
    if (hwnd_ == nullptr) return;
    HWND hwnd = hwnd_;
    remember_geometry();
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    release_view();
    hwnd_ = nullptr;
    ::DestroyWindow(hwnd);
}

void Win32ShellWindow::remember_geometry() const {
    if (shown_ && hwnd_ != nullptr) remember_window_geometry(hwnd_, geometry_file_);
}

Result<void> Win32ShellWindow::unminimize() {
    if (hwnd_ == nullptr) return make_error("the window has been closed");
    if (::IsIconic(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
    return {};
}

std::unique_ptr<sys::Dialogs> Win32ShellWindow::dialogs() const { return sys::win32::make_dialogs_owned_by(hwnd_); }

Result<void> Win32ShellWindow::show() {
    if (hwnd_ == nullptr) return make_error("the window has been closed");
    ::ShowWindow(hwnd_, SW_SHOW);
    return {};
}

Result<void> Win32ShellWindow::set_focus() {
    if (hwnd_ == nullptr) return make_error("the window has been closed");
    // Windows may refuse the foreground to a process that is not in front;
    // the window then flashes in the task bar instead, which is the most
    // that can be done.
    ::SetForegroundWindow(hwnd_);
    ::SetFocus(hwnd_);
    return {};
}

LRESULT CALLBACK Win32ShellWindow::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32ShellWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_SIZE:
            if (self->view_.controller) {
                RECT bounds{};
                ::GetClientRect(hwnd, &bounds);
                self->view_.controller->put_Bounds(bounds);
            }
            break;
        case WM_SHOWWINDOW:
            if (wparam != FALSE) self->shown_ = true;
            break;
        case WM_MOVE:
            if (self->view_.controller) self->view_.controller->NotifyParentWindowPositionChanged();
            break;
        case WM_DPICHANGED: {
            // The system's suggestion keeps the logical size on the new display.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ENDSESSION:
            // The session ends (log-off, shutdown) and the process with it,
            // right after this message: closing the window now runs the
            // exit events, which stop the server, while there is time.
            if (wparam != FALSE) ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY: {
            // Hidden by now, but its placement is still the one the user
            // left.
            self->remember_geometry();
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->release_view();
            self->hwnd_ = nullptr;
            auto on_destroyed = self->on_destroyed_;
            if (on_destroyed) on_destroyed(*self);  // may destroy self
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace fennic::shell::win32
