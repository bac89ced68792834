// The shell's save dialog and folder picker, really shown: a helper thread
// stands in for the user, finds the dialog window of this process, reads what
// it proposes and cancels it, or answers its question before a file is
// replaced.
#include "sys/dialogs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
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

struct OwnedSearch {
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK find_owned_dialog(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<OwnedSearch*>(data);
    wchar_t class_name[64] = {};
    ::GetClassNameW(window, class_name, 64);
    if (::GetWindow(window, GW_OWNER) == search.owner && ::IsWindowVisible(window) &&
        std::wstring(class_name) == L"#32770") {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

// Stands in for the user who saves under the proposed name of a file that
// is there already: presses Save, answers the dialog's question whether to
// replace the file with `answer` (IDYES or IDNO) and, after a No, cancels
// the dialog.
class ReplyingUser {
public:
    explicit ReplyingUser(int answer) : answer_(answer) { thread_ = std::thread([this] { run(); }); }
    ~ReplyingUser() {
        done_ = true;
        thread_.join();
    }
    void stop() { done_ = true; }
    bool saw_question() const { return saw_question_; }

private:
    void pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
    void run() {
        Search dialog;
        while (!done_ && dialog.found == nullptr) {
            ::EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&dialog));
            if (dialog.found == nullptr) pause();
        }
        if (done_) return;
        ::PostMessageW(dialog.found, WM_COMMAND, IDOK, 0);
        OwnedSearch question{dialog.found};
        while (!done_ && question.found == nullptr) {
            ::EnumWindows(find_owned_dialog, reinterpret_cast<LPARAM>(&question));
            if (question.found == nullptr) pause();
        }
        if (done_) return;
        saw_question_ = true;
        ::PostMessageW(question.found, WM_COMMAND, answer_, 0);
        if (answer_ != IDNO) return;
        while (!done_ && ::IsWindow(question.found) && ::IsWindowVisible(question.found)) pause();
        ::PostMessageW(dialog.found, WM_COMMAND, IDCANCEL, 0);
    }

    int answer_;
    std::atomic<bool> done_{false};
    std::atomic<bool> saw_question_{false};
    std::thread thread_;
};

// The dialog itself asks before it gives the name of a file that exists, so
// whatever the program writes there replaces a file only when the user said
// so.
TEST(Win32Dialogs, AnExistingFileIsChosenOnlyWhenTheUserAgreesToReplaceIt) {
    struct Case {
        const char* name;
        int answer;
        bool chosen;
    };
    const Case cases[] = {{"replace", IDYES, true}, {"keep", IDNO, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::filesystem::path existing = dir / "report.txt";
        { std::ofstream(existing) << "kept"; }
        const auto dialogs = make_system_dialogs();
        ReplyingUser user(c.answer);
        SaveDialogRequest request;
        request.start_folder = dir.path();
        request.proposed_name = "report.txt";
        const auto chosen = dialogs->choose_save_path(request);
        user.stop();
        EXPECT_TRUE(user.saw_question()) << "the dialog did not ask before choosing an existing file";
        if (c.chosen) {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_TRUE(std::filesystem::equivalent(*chosen, existing)) << chosen->string();
        } else {
            EXPECT_FALSE(chosen.has_value()) << chosen->string();
        }
    }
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
