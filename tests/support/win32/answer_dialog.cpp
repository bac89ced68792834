// Stands in for the person in front of an installer's dialogs, for the
// installer's test: "answer_dialog TITLE COMMAND" waits up to 60 seconds for
// a visible top-level dialog with that title (trailing blanks aside), prints
// the text of every control in it (one per line, UTF-8), then sends it
// COMMAND (a button id: 2 cancel, 7 no) and waits until that dialog is gone.
// Exit status 0 when it was answered and closed, 1 when no such dialog
// appeared, 2 when it stayed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Search {
    const wchar_t* title;
    HWND found = nullptr;
};

BOOL CALLBACK match_dialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t class_name[16]{};
    wchar_t title[256]{};
    ::GetClassNameW(window, class_name, 16);
    ::GetWindowTextW(window, title, 256);
    // A wizard's title may end in its page's subtitle, which can be a blank.
    std::wstring trimmed = title;
    while (!trimmed.empty() && trimmed.back() == L' ') trimmed.pop_back();
    if (::IsWindowVisible(window) && wcscmp(class_name, L"#32770") == 0 && trimmed == search->title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

void print_utf8(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    std::printf("%s\n", out.c_str());
}

// Asked of the control itself (WM_GETTEXT): GetWindowTextW does not ask a
// window of another process, and an edit box's text changed since it was made
// is then not what it returns.
BOOL CALLBACK print_control(HWND control, LPARAM) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length) || length == 0) {
        return TRUE;
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(control, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                               2000, &copied)) {
        return TRUE;
    }
    text.resize(static_cast<std::size_t>(copied));
    print_utf8(text);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 3;
    Search search{argv[1]};
    const WPARAM command = static_cast<WPARAM>(std::wcstol(argv[2], nullptr, 10));
    for (int i = 0; i < 600 && search.found == nullptr; ++i) {
        ::EnumWindows(match_dialog, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) ::Sleep(100);
    }
    if (search.found == nullptr) return 1;
    // A dialog may still be filling its controls when it first shows.
    ::Sleep(500);
    ::EnumChildWindows(search.found, print_control, 0);
    std::fflush(stdout);
    ::PostMessageW(search.found, WM_COMMAND, command, 0);
    for (int i = 0; i < 600; ++i) {
        if (!::IsWindow(search.found) || !::IsWindowVisible(search.found)) return 0;
        ::Sleep(100);
    }
    return 2;
}
