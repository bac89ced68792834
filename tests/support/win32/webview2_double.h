#pragma once
// The test side of the WebView2 loader's test double
// (webview2_loader_double.cpp): the functions that the double exports beside
// the loader's own, looked up on the loaded WebView2Loader.dll. They act on
// the web view the double created last and must be called on the thread of
// that view (the shell's main thread).
#include <windows.h>

#include <optional>
#include <string>

namespace fennic::test {

class WebView2Double {
public:
    // The double as the running program loaded it; nothing when the loader
    // in use is not the double.
    static std::optional<WebView2Double> loaded();

    // Everything the program did to the double, in order, as a JSON array of
    // objects {"call": name, ...}: the environment and views it created,
    // scripts added at document creation, navigations, posted web messages,
    // event handlers added and removed, and methods the double does not
    // implement ({"call": "ICoreWebView2::ExecuteScript", "notImplemented": true}).
    std::string journal() const;

    // WebMessageReceived: a message from the document at `source`, posted as
    // a string (postMessage of a string) or as JSON (any other value).
    HRESULT raise_web_message(const std::string& source, const std::string& message, bool as_string = true) const;
    // NavigationStarting (or FrameNavigationStarting); gives whether a
    // handler cancelled it.
    std::optional<bool> raise_navigation_starting(const std::string& uri, bool user_initiated, bool frame) const;
    struct NewWindowOutcome {
        bool handled = false;
        bool new_window_given = false;
    };
    std::optional<NewWindowOutcome> raise_new_window_requested(const std::string& uri, bool user_initiated) const;
    HRESULT raise_content_loading() const;
    // AcceleratorKeyPressed on the view's controller: the key `virtual_key`
    // (VK_...) going down or up (a COREWEBVIEW2_KEY_EVENT_KIND); gives
    // whether a handler marked it handled, nothing when no handler was there.
    std::optional<bool> raise_accelerator_key_pressed(int kind, unsigned virtual_key) const;
    // PermissionRequested from the frame at `uri` for a
    // COREWEBVIEW2_PERMISSION_KIND; gives the COREWEBVIEW2_PERMISSION_STATE a
    // handler set (DEFAULT: none did, and the runtime would prompt).
    std::optional<int> raise_permission_requested(const std::string& uri, int kind) const;
    // ContextMenuRequested for the runtime's own menu of `items` (a JSON
    // array of the entries' names, "separator" for a separator); gives what
    // the runtime would then do, as a JSON object: handled (a handler took
    // the menu over, and nothing is shown) and items (the names left, in
    // order). Nothing when no handler was there.
    std::optional<std::string> raise_context_menu_requested(const std::string& items) const;
    // The address that the view reports as its current one (get_Source), as
    // after a navigation that the program did not start.
    HRESULT set_source(const std::string& uri) const;

    // DownloadStarting for a download of `uri` that the runtime would save
    // at `result_file_path`; the download's number, when a handler was
    // there.
    std::optional<int> raise_download_starting(const std::string& uri, const std::string& result_file_path) const;
    // What the program set on that event, as a JSON object: deferred,
    // deferralCompleted, cancel, handled, resultFilePath (null when not
    // set), stateHandlers (handlers of the download's StateChanged) and
    // operationCancelled.
    std::string download_outcome(int id) const;
    // The transfer as the runtime runs it: `bytes` written into
    // "{result}.crdownload", then, when `complete`, renamed to the result
    // path the program set; the download's StateChanged follows (completed
    // or interrupted).
    HRESULT transfer_download(int id, const std::string& bytes, bool complete) const;

private:
    HMODULE module_ = nullptr;
};

}  // namespace fennic::test

// The exported functions, by the names GetProcAddress finds them under.
extern "C" {
using WebView2DoubleJournalFunction = char*(WINAPI*)();  // freed with CoTaskMemFree
using WebView2DoubleRaiseWebMessageFunction = HRESULT(WINAPI*)(LPCWSTR source, LPCWSTR message, BOOL as_string);
using WebView2DoubleRaiseNavigationStartingFunction = HRESULT(WINAPI*)(LPCWSTR uri, BOOL user_initiated, BOOL frame,
                                                                        BOOL* cancelled);
using WebView2DoubleRaiseNewWindowRequestedFunction = HRESULT(WINAPI*)(LPCWSTR uri, BOOL user_initiated,
                                                                        BOOL* handled, BOOL* new_window_given);
using WebView2DoubleRaiseContentLoadingFunction = HRESULT(WINAPI*)();
using WebView2DoubleRaiseAcceleratorKeyPressedFunction = HRESULT(WINAPI*)(int kind, UINT virtual_key, BOOL* handled);
using WebView2DoubleRaisePermissionRequestedFunction = HRESULT(WINAPI*)(LPCWSTR uri, int kind, int* state);
using WebView2DoubleRaiseContextMenuRequestedFunction = HRESULT(WINAPI*)(const char* items,
                                                                          char** outcome);  // freed with CoTaskMemFree
using WebView2DoubleSetSourceFunction = HRESULT(WINAPI*)(LPCWSTR uri);
using WebView2DoubleRaiseDownloadStartingFunction = HRESULT(WINAPI*)(LPCWSTR uri, LPCWSTR result_file_path, int* id);
using WebView2DoubleDownloadOutcomeFunction = char*(WINAPI*)(int id);  // freed with CoTaskMemFree
using WebView2DoubleTransferDownloadFunction = HRESULT(WINAPI*)(int id, const char* bytes, BOOL complete);
}
