#include "sys/win32/handover_window.h"

#include <cstdint>
#include <limits>
#include <string>

#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys::win32 {

namespace {

HINSTANCE this_module() { return ::GetModuleHandleW(nullptr); }

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_COPYDATA: {
            const auto* stored = reinterpret_cast<const HandOverHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            if (stored == nullptr) return FALSE;
            // A copy: the handler may end the program and with it this window
            // and the handler it points to.
            const HandOverHandler handler = *stored;
            return answer_copy_data(reinterpret_cast<const COPYDATASTRUCT*>(lparam), handler) == CopyDataAnswer::Refused
                       ? FALSE
                       : TRUE;
        }
        case WM_CLOSE:
            // Another program's WM_CLOSE would otherwise destroy the window
            // and leave later launches waiting for a window that never comes.
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

CopyDataAnswer answer_copy_data(const COPYDATASTRUCT* data, const HandOverHandler& handler) {
    if (data == nullptr || data->cbData > kMaxHandOverBytes) return CopyDataAnswer::Refused;
    if (data->cbData != 0 && data->lpData == nullptr) return CopyDataAnswer::Refused;
    // dwData is pointer-sized; a value beyond 32 bits must not pass for a
    // hand-over whose low half happens to match.
    if (data->dwData > std::numeric_limits<std::uint32_t>::max()) return CopyDataAnswer::Ignored;
    HandOverMessage message;
    message.tag = static_cast<std::uint32_t>(data->dwData);
    if (data->cbData != 0) message.data.assign(static_cast<const char*>(data->lpData), data->cbData);
    // Nothing may unwind through the system's frames of the window procedure.
    try {
        if (handler) handler(message);
    } catch (...) {
    }
    return CopyDataAnswer::Taken;
}

HandOverWindow::HandOverWindow(std::unique_ptr<HandOverHandler> handler, std::wstring window_class,
                               bool registered_class)
    : handler_(std::move(handler)), class_name_(std::move(window_class)), registered_class_(registered_class) {}

Result<std::unique_ptr<HandOverWindow>> HandOverWindow::create(const InstanceNames& names,
                                                                HandOverHandler on_handover) {
    std::wstring class_name = to_wide(names.window_class);
    const std::wstring title = to_wide(names.window_title);

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &window_procedure;
    window_class.hInstance = this_module();
    window_class.lpszClassName = class_name.c_str();
    bool registered = ::RegisterClassExW(&window_class) != 0;
    if (!registered && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return make_error("the hand-over window class cannot be registered: " + system_error_text(::GetLastError()));

    auto handler = std::make_unique<HandOverHandler>(std::move(on_handover));
    std::unique_ptr<HandOverWindow> made(new HandOverWindow(std::move(handler), std::move(class_name), registered));
    // Never shown; a tool window would stay out of the taskbar even if it were.
    made->window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, made->class_name_.c_str(), title.c_str(),
                                      WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, this_module(),
                                      made->handler_.get());
    if (made->window_ == nullptr)
        return make_error("the hand-over window cannot be created: " + system_error_text(::GetLastError()));
    return made;
}

HandOverWindow::~HandOverWindow() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (registered_class_) ::UnregisterClassW(class_name_.c_str(), this_module());
}

}  // namespace fennic::sys::win32
