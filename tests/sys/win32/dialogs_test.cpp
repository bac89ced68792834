// The shell's save dialog and folder picker, really shown: a helper thread
// stands in for the user, finds the dialog window of this process, reads what
// it proposes and cancels it.
#include "sys/dialogs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "sys/win32/wide_text.h"

namespace fennic::sys {
namespace {

struct Search {
    HWND found = nullptr;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM data) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t class_name[64] = {};
    ::GetClassNameW(window, class_name, 64);
    if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) && std::wstring(class_name) == L"#32770") {
        reinterpret_cast<Search*>(data)->found = window;
        return FALSE;
    }
    return TRUE;
}

struct TextSearch {
    std::wstring wanted;
    bool found = false;
};

BOOL CALLBACK find_text(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<TextSearch*>(data);
    wchar_t text[512] = {};
    // WM_GETTEXT rather than GetWindowText: the controls belong to another
    // thread of this process.
    ::SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    if (search.wanted == text) search.found = true;
    return search.found ? FALSE : TRUE;
}

// Stands in for the user: waits for the dialog to appear, notes whether
// one of its fields shows `expected_text`, then presses Cancel.
class CancellingUser {
public:
    explicit CancellingUser(std::wstring expected_text) : expected_(std::move(expected_text)) {
        thread_ = std::thread([this] { run(); });
    }
    ~CancellingUser() {
        done_ = true;
        thread_.join();
    }
    void stop() { done_ = true; }
    bool saw_dialog() const { return saw_dialog_; }
    bool saw_text() const { return saw_text_; }

private:
    void run() {
        while (!done_) {
            Search search;
            ::EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr) {
                saw_dialog_ = true;
                if (!expected_.empty()) {
                    TextSearch text{expected_};
                    ::EnumChildWindows(search.found, find_text, reinterpret_cast<LPARAM>(&text));
                    if (text.found) saw_text_ = true;
                }
                ::PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::wstring expected_;
    std::atomic<bool> done_{false};
    std::atomic<bool> saw_dialog_{false};
    std::atomic<bool> saw_text_{false};
    std::thread thread_;
};

TEST(Win32Dialogs, ACancelledSaveDialogChoosesNothing) {
    test::TempDir dir;
    const auto dialogs = make_system_dialogs();
    CancellingUser user(L"proposed name.txt");
    SaveDialogRequest request;
    request.start_folder = dir.path();
    request.proposed_name = "proposed name.txt";
    const auto chosen = dialogs->choose_save_path(request);
    user.stop();
    EXPECT_FALSE(chosen.has_value()) << chosen->string();
    EXPECT_TRUE(user.saw_dialog());
    EXPECT_TRUE(user.saw_text()) << "the proposed name was not in the dialog";
}

TEST(Win32Dialogs, ACancelledFolderPickerChoosesNothing) {
    const auto dialogs = make_system_dialogs();
    CancellingUser user(L"");
    const auto chosen = dialogs->choose_folder();
    user.stop();
    EXPECT_FALSE(chosen.has_value()) << chosen->string();
    EXPECT_TRUE(user.saw_dialog());
}

TEST(Win32Dialogs, NothingIsShownOnAThreadOfTheOtherApartmentKind) {
    std::optional<std::filesystem::path> chosen = std::filesystem::path("unset");
    CancellingUser user(L"");  // closes a dialog that should not be there
    std::thread worker([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const auto dialogs = make_system_dialogs();
        chosen = dialogs->choose_folder();
        ::CoUninitialize();
    });
    worker.join();
    user.stop();
    EXPECT_FALSE(chosen.has_value());
    EXPECT_FALSE(user.saw_dialog());
}

}  // namespace
}  // namespace fennic::sys
