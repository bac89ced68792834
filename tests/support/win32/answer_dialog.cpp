// Stands in for the person in front of an installer's dialogs, for the
// installer's test: "answer_dialog TITLE COMMAND [TEXT]" waits up to 60
// seconds for a visible top-level dialog with that title (trailing blanks
// aside) and, with TEXT, one of whose controls holds TEXT; prints the text of
// every control in it (one per line, UTF-8), then sends it COMMAND (a button
// id: 2 cancel, 7 no) and waits until that dialog is gone. A person reads a
// dialog once it is all there: a wizard shows its frame before its page, and
// the system may show other windows of the same title first (NSIS's own
// "verifying" window on a busy machine), so the wait is for what the person
// would answer. Exit status 0 when it was answered and closed, 1 when no such
// dialog appeared (the texts of the last dialog of that title seen, if any,
// are printed), 2 when it stayed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
BOOL CALLBACK collect_control(HWND control, LPARAM data) {
    auto* texts = reinterpret_cast<std::vector<std::wstring>*>(data);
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
    texts->push_back(std::move(text));
    return TRUE;
}

std::vector<std::wstring> control_texts(HWND dialog) {
    std::vector<std::wstring> texts;
    ::EnumChildWindows(dialog, collect_control, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool holds(const std::vector<std::wstring>& texts, const wchar_t* wanted) {
    for (const auto& text : texts) {
        if (text.find(wanted) != std::wstring::npos) return true;
    }
    return false;
}

void print_all(const std::vector<std::wstring>& texts) {
    for (const auto& text : texts) print_utf8(text);
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 4) return 3;
    const WPARAM command = static_cast<WPARAM>(std::wcstol(argv[2], nullptr, 10));
    const wchar_t* wanted = argc == 4 ? argv[3] : nullptr;
    HWND answered = nullptr;
    std::vector<std::wstring> texts;
    const ULONGLONG deadline = ::GetTickCount64() + 60000;
    while (answered == nullptr && ::GetTickCount64() < deadline) {
        Search search{argv[1]};
        ::EnumWindows(match_dialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            // Without a text to wait for, a dialog may still be filling its
            // controls when it first shows.
            if (wanted == nullptr) ::Sleep(500);
            texts = control_texts(search.found);
            if (wanted == nullptr || holds(texts, wanted)) answered = search.found;
        }
        if (answered == nullptr) ::Sleep(100);
    }
    if (answered == nullptr) {
        print_all(texts);
        return 1;
    }
    print_all(texts);
    ::PostMessageW(answered, WM_COMMAND, command, 0);
    for (int i = 0; i < 600; ++i) {
        if (!::IsWindow(answered) || !::IsWindowVisible(answered)) return 0;
        ::Sleep(100);
    }
    return 2;
}
