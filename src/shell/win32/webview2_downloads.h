#pragma once
// The downloads of a WebView2 view, saved the shell's way
// (shell/download_saving.h): the runtime's own handling would write them
// into the Downloads folder without asking. The view's DownloadStarting is
// held (a deferral) while the save dialog runs from the main loop; the
// runtime is then told to write into the partial file beside the chosen
// one, or to cancel, and the download's StateChanged ends it.
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/download_saving.h"
#include "sys/dialogs.h"

namespace fennic::shell::win32 {

class DownloadSaver {
public:
    // The dialogs of the view's window, asked for at each download.
    using DialogsSource = std::function<std::unique_ptr<sys::Dialogs>()>;
    // Queues a task on the main loop; false when it cannot.
    using Post = std::function<bool(std::function<void()>)>;

    // Handles the view's downloads until destroyed. A runtime too old for
    // DownloadStarting (before WebView2 1.0.902) is an error.
    static Result<std::unique_ptr<DownloadSaver>> attach(ICoreWebView2* view, DialogsSource dialogs, Post post);
    ~DownloadSaver();
    DownloadSaver(const DownloadSaver&) = delete;
    DownloadSaver& operator=(const DownloadSaver&) = delete;

private:
    struct Transfer {
        Microsoft::WRL::ComPtr<ICoreWebView2DownloadOperation> operation;
        EventRegistrationToken token{};
        std::unique_ptr<SavingDownload> saving;
    };

    DownloadSaver(Microsoft::WRL::ComPtr<ICoreWebView2_4> view, DialogsSource dialogs, Post post)
        : view_(std::move(view)), dialogs_(std::move(dialogs)), post_(std::move(post)),
          alive_(std::make_shared<bool>(true)) {}
    void starting(ICoreWebView2DownloadStartingEventArgs* args);
    void ask(ICoreWebView2DownloadStartingEventArgs* args, const std::string& suggested);
    void state_changed(ICoreWebView2DownloadOperation* operation);

    Microsoft::WRL::ComPtr<ICoreWebView2_4> view_;
    DialogsSource dialogs_;
    Post post_;
    EventRegistrationToken starting_token_{};
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::shared_ptr<bool> alive_;
};

}  // namespace fennic::shell::win32
