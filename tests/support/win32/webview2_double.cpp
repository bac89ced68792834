/*
 * Lets tests drive a WebView2 double that is already loaded in this process, through the functions
 * its DLL exports. A test first obtains an object from loaded(), which holds just the module
 * handle; each later call looks its export up by name, converts the arguments and turns the
 * outcome into standard types. Events that a handler can answer give an optional, which is empty
 * when the export reports anything but S_OK. Text that the double hands out is copied and then
 * released with CoTaskMemFree.
 */
#include "support/win32/webview2_double.h"

#include <objbase.h>

#include <string>

#include "sys/win32/wide_text.h"

namespace fennic::test {
namespace {

// Gives null for a name the module lacks, and the callers below call the result without a check,
// so the DLL must export each name they use. The step through void* avoids compiler warnings about
// casting between unlike function types.
template <typename Function>
Function find(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

std::optional<WebView2Double> WebView2Double::loaded() {
    // GetModuleHandleW neither loads the DLL nor adds a reference, so the handle holds only while
    // something else keeps the module loaded. A loader of the same name without the journal export
    // does not count as the double.
    HMODULE module = ::GetModuleHandleW(L"WebView2Loader.dll");
    if (module == nullptr || ::GetProcAddress(module, "WebView2DoubleJournal") == nullptr) return std::nullopt;
    WebView2Double found;
    found.module_ = module;
    return found;
}

std::string WebView2Double::journal() const {
    char* text = find<WebView2DoubleJournalFunction>(module_, "WebView2DoubleJournal")();
    // Without a text the caller still gets valid JSON, an empty list.
    if (text == nullptr) return "[]";
    std::string copy(text);
    ::CoTaskMemFree(text);
    return copy;
}

// The wide strings are temporaries that live until the end of the full expression, so the pointers
// are good during the call but not after it.
HRESULT WebView2Double::raise_web_message(const std::string& source, const std::string& message, bool as_string) const {
    return find<WebView2DoubleRaiseWebMessageFunction>(module_, "WebView2DoubleRaiseWebMessage")(
        sys::win32::to_wide(source).c_str(), sys::win32::to_wide(message).c_str(), as_string ? TRUE : FALSE);
}

std::optional<bool> WebView2Double::raise_navigation_starting(const std::string& uri, bool user_initiated,
                                                              bool frame) const {
    BOOL cancelled = FALSE;
    const HRESULT raised = find<WebView2DoubleRaiseNavigationStartingFunction>(
        module_, "WebView2DoubleRaiseNavigationStarting")(sys::win32::to_wide(uri).c_str(), user_initiated ? TRUE : FALSE,
                                                          frame ? TRUE : FALSE, &cancelled);
    // S_FALSE: no handler was there to judge it.
    if (raised != S_OK) return std::nullopt;
    // Three results are possible: true for a cancelled navigation, false for one let through, and
    // no value when nothing judged it.
    return cancelled != FALSE;
}

std::optional<int> WebView2Double::raise_permission_requested(const std::string& uri, int kind) const {
    int state = 0;
    const HRESULT raised = find<WebView2DoubleRaisePermissionRequestedFunction>(
        module_, "WebView2DoubleRaisePermissionRequested")(sys::win32::to_wide(uri).c_str(), kind, &state);
    // Tested against S_OK, not with SUCCEEDED: S_FALSE is a success code too, and would pass off
    // the initial 0 as a handler's answer.
    if (raised != S_OK) return std::nullopt;
    return state;
}

std::optional<WebView2Double::NewWindowOutcome> WebView2Double::raise_new_window_requested(const std::string& uri,
                                                                                          bool user_initiated) const {
    BOOL handled = FALSE;
    BOOL given = FALSE;
    const HRESULT raised = find<WebView2DoubleRaiseNewWindowRequestedFunction>(
        module_, "WebView2DoubleRaiseNewWindowRequested")(sys::win32::to_wide(uri).c_str(), user_initiated ? TRUE : FALSE,
                                                          &handled, &given);
    if (raised != S_OK) return std::nullopt;
    return NewWindowOutcome{handled != FALSE, given != FALSE};
}

HRESULT WebView2Double::raise_content_loading() const {
    return find<WebView2DoubleRaiseContentLoadingFunction>(module_, "WebView2DoubleRaiseContentLoading")();
}

std::optional<bool> WebView2Double::raise_accelerator_key_pressed(int kind, unsigned virtual_key) const {
    BOOL handled = FALSE;
    const HRESULT raised = find<WebView2DoubleRaiseAcceleratorKeyPressedFunction>(
        module_, "WebView2DoubleRaiseAcceleratorKeyPressed")(kind, virtual_key, &handled);
    if (raised != S_OK) return std::nullopt;
    return handled != FALSE;
}

std::optional<std::string> WebView2Double::raise_context_menu_requested(const std::string& items) const {
    char* outcome = nullptr;
    const HRESULT raised = find<WebView2DoubleRaiseContextMenuRequestedFunction>(
        module_, "WebView2DoubleRaiseContextMenuRequested")(items.c_str(), &outcome);
    // Copied and freed before the status is looked at, so that the failing path releases the text
    // too; CoTaskMemFree accepts null.
    std::string text = outcome != nullptr ? outcome : "";
    ::CoTaskMemFree(outcome);
    if (raised != S_OK) return std::nullopt;
    return text;
}

HRESULT WebView2Double::set_source(const std::string& uri) const {
    return find<WebView2DoubleSetSourceFunction>(module_, "WebView2DoubleSetSource")(sys::win32::to_wide(uri).c_str());
}

std::optional<int> WebView2Double::raise_download_starting(const std::string& uri,
                                                           const std::string& result_file_path) const {
    int id = 0;
    const HRESULT raised = find<WebView2DoubleRaiseDownloadStartingFunction>(
        module_, "WebView2DoubleRaiseDownloadStarting")(sys::win32::to_wide(uri).c_str(),
                                                        sys::win32::to_wide(result_file_path).c_str(), &id);
    if (raised != S_OK) return std::nullopt;
    // This id is what download_outcome() and transfer_download() take to name the download.
    return id;
}

std::string WebView2Double::download_outcome(int id) const {
    char* text = find<WebView2DoubleDownloadOutcomeFunction>(module_, "WebView2DoubleDownloadOutcome")(id);
    if (text == nullptr) return "null";
    std::string copy(text);
    ::CoTaskMemFree(text);
    return copy;
}

HRESULT WebView2Double::transfer_download(int id, const std::string& bytes, bool complete) const {
    // No length goes along with the pointer, so `bytes` should hold no zero byte: of "ab", a zero
    // and "c", only "ab" can be recognised as text.
    return find<WebView2DoubleTransferDownloadFunction>(module_, "WebView2DoubleTransferDownload")(
        id, bytes.c_str(), complete ? TRUE : FALSE);
}

}  // namespace fennic::test
