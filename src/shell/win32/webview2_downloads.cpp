#include "shell/win32/webview2_downloads.h"

#include <filesystem>
#include <utility>

#include "shell/win32/com_handler.h"
#include "shell/win32/hresult_text.h"
#include "sys/win32/wide_text.h"

namespace fennic::shell::win32 {
namespace {

// The name the runtime would have given the file: the last part of the
// path it proposes (from the response's Content-Disposition, the download
// attribute or the address).
std::string suggested_name(ICoreWebView2DownloadStartingEventArgs* args) {
    LPWSTR path = nullptr;
    if (FAILED(args->get_ResultFilePath(&path)) || path == nullptr) return {};
    const std::wstring text(path);
    ::CoTaskMemFree(path);
    return sys::win32::to_utf8(std::filesystem::path(text).filename().wstring());
}

}  // namespace

Result<std::unique_ptr<DownloadSaver>> DownloadSaver::attach(ICoreWebView2* view, DialogsSource dialogs, Post post) {
    ComPtr<ICoreWebView2_4> view4;
    if (const HRESULT hr = view->QueryInterface(IID_PPV_ARGS(&view4)); FAILED(hr)) {
        return make_error("downloads cannot be handled by this WebView2 runtime: " + hresult_text(hr));
    }
    std::unique_ptr<DownloadSaver> saver(new DownloadSaver(view4, std::move(dialogs), std::move(post)));
    DownloadSaver* self = saver.get();
    const HRESULT hr = view4->add_DownloadStarting(
        make_handler<ICoreWebView2DownloadStartingEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                self->starting(args);
                return S_OK;
            })
            .Get(),
        &saver->starting_token_);
    if (FAILED(hr)) return make_error("downloads cannot be handled: " + hresult_text(hr));
    return saver;
}

DownloadSaver::~DownloadSaver() {
    *alive_ = false;
    view_->remove_DownloadStarting(starting_token_);
    // A transfer still under way goes with the view; its partial file goes
    // with its SavingDownload.
    for (const auto& transfer : transfers_) transfer->operation->remove_StateChanged(transfer->token);
}

// The dialog is modal and runs its own message loop: it runs from the main
// loop's queue, not inside the runtime's event, which waits on its deferral.
void DownloadSaver::starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadStartingEventArgs> held(args);
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(&deferral))) {
        // Without a deferral nothing can wait for the user: nothing is saved.
        args->put_Cancel(TRUE);
        return;
    }
    const std::string suggested = suggested_name(args);
    auto alive = alive_;
    const bool queued = post_([this, alive, held, deferral, suggested] {
        if (*alive) {
            ask(held.Get(), suggested);
        } else {
            held->put_Cancel(TRUE);
        }
        deferral->Complete();
    });
    if (!queued) {
        args->put_Cancel(TRUE);
        deferral->Complete();
    }
}

void DownloadSaver::ask(ICoreWebView2DownloadStartingEventArgs* args, const std::string& suggested) {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(&operation)) || !operation) {
        args->put_Cancel(TRUE);
        return;
    }
    const auto dialogs = dialogs_();
    auto destination = choose_download_destination(*dialogs, suggested);
    if (!destination) {
        args->put_Cancel(TRUE);
        return;
    }
    // The runtime writes into "{result}.crdownload" while it downloads and
    // can leave it behind when the transfer breaks.
    std::filesystem::path intermediate = destination->partial;
    intermediate += ".crdownload";
    auto transfer = std::make_unique<Transfer>();
    transfer->operation = operation;
    const std::wstring partial = destination->partial.wstring();
    transfer->saving = std::make_unique<SavingDownload>(std::move(*destination),
                                                        std::vector<std::filesystem::path>{std::move(intermediate)});
    const HRESULT added = operation->add_StateChanged(
        make_handler<ICoreWebView2StateChangedEventHandler>(
            [this](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
                state_changed(sender);
                return S_OK;
            })
            .Get(),
        &transfer->token);
    if (FAILED(added) || FAILED(args->put_ResultFilePath(partial.c_str()))) {
        // Its end could not be seen or its file not set: not saved at all.
        if (SUCCEEDED(added)) operation->remove_StateChanged(transfer->token);
        args->put_Cancel(TRUE);
        return;
    }
    // The shell shows the dialog; the runtime's own download list stays shut.
    args->put_Handled(TRUE);
    transfers_.push_back(std::move(transfer));
}

void DownloadSaver::state_changed(ICoreWebView2DownloadOperation* operation) {
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    if (FAILED(operation->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        if ((*it)->operation.Get() != operation) continue;
        std::unique_ptr<Transfer> transfer = std::move(*it);
        transfers_.erase(it);
        transfer->operation->remove_StateChanged(transfer->token);
        if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
            // A file that cannot be put in place has no one to be told; it
            // leaves nothing behind.
            (void)transfer->saving->finished();
        } else {
            // Interrupted: it is not resumed, so the runtime may drop what
            // it holds of it.
            transfer->operation->Cancel();
            transfer->saving->failed();
        }
        return;
    }
}

}  // namespace fennic::shell::win32
