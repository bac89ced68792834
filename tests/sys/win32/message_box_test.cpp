// The error message box, shown for real (on the test run's Xvfb display under
// Wine) and closed by a helper thread that finds it and presses OK.
#include "sys/message_box.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Shows a real modal box on the test thread while a helper thread looks for it by title, inspects
// its child windows and posts the OK click that lets the call return. The helper passes its
// findings back through a shared Seen.
struct Seen {
    bool text_found = false;
    LONG_PTR style = 0;
};

BOOL CALLBACK look_at_child(HWND child, LPARAM param) {
    auto* seen = reinterpret_cast<Seen*>(param);
    wchar_t text[256] = {};
    ::GetWindowTextW(child, text, 256);
    if (std::wstring(text) == L"The log is at C:\\log.txt \u00e9") seen->text_found = true;
    // TRUE keeps the enumeration going, so the text is found whichever child holds it.
    return TRUE;
}

}  // namespace

TEST(Win32MessageBox, ShowsTitleAndTextUntilOkIsPressed) {
    std::atomic<bool> found{false};
    Seen seen;
    std::thread closer([&] {
        // Bounds the search, polling every 50 ms, in case the box does not appear.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const HWND box = ::FindWindowW(nullptr, L"Fennic failed to start");
            if (box != nullptr && ::IsWindowVisible(box)) {
                ::EnumChildWindows(box, look_at_child, reinterpret_cast<LPARAM>(&seen));
                seen.style = ::GetWindowLongPtrW(box, GWL_STYLE);
                found = true;
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    fennic::sys::show_error_box("Fennic failed to start", "The log is at C:\\log.txt \xC3\xA9");
    // seen is a plain struct written by the helper, so it may be read only after the join.
    closer.join();
    EXPECT_TRUE(found);
    EXPECT_TRUE(seen.text_found);
}
