#pragma once
// The running instance's hidden hand-over window. It is an ordinary top-level
// window that is never shown, not a message-only one: a later launch looks it
// up with FindWindowW by class and title, and that search sees top-level
// windows only. It answers WM_COPYDATA on the thread that created it, so
// hand-overs run wherever that thread pumps its messages (the shell's main
// loop). Create and destroy it on the same thread.
#include <windows.h>

#include <functional>
#include <memory>

#include "common/result.h"
#include "sys/single_instance.h"

namespace fennic::sys::win32 {

using HandOverHandler = std::function<void(const HandOverMessage&)>;

// What the window answers a WM_COPYDATA with.
enum class CopyDataAnswer { Taken, Ignored, Refused };

// Decides about one WM_COPYDATA: a message larger than kMaxHandOverBytes is
// refused unread (answered FALSE); one whose tag does not fit the 32-bit tags
// of the hand-over is ignored (answered TRUE); every other one goes to the
// handler with its tag and its bytes (answered TRUE).
CopyDataAnswer answer_copy_data(const COPYDATASTRUCT* data, const HandOverHandler& handler);

class HandOverWindow {
public:
    // Registers the window class when this process has not yet and creates
    // the window with the names' class and title.
    static Result<std::unique_ptr<HandOverWindow>> create(const InstanceNames& names, HandOverHandler on_handover);
    ~HandOverWindow();
    HandOverWindow(const HandOverWindow&) = delete;
    HandOverWindow& operator=(const HandOverWindow&) = delete;

    HWND handle() const { return window_; }

private:
    HandOverWindow(std::unique_ptr<HandOverHandler> handler, std::wstring window_class, bool registered_class);

    // Where the window procedure finds the handler (the window's user data).
    std::unique_ptr<HandOverHandler> handler_;
    std::wstring class_name_;
    bool registered_class_ = false;
    HWND window_ = nullptr;
};

}  // namespace fennic::sys::win32
