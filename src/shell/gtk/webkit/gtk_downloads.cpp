#include "shell/gtk/webkit/gtk_downloads.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/download_saving.h"
#include "sys/event_loop.h"
#include "sys/gtk/dialogs.h"

namespace fennic::shell::gtk {
namespace {

constexpr const char* kEventsKey = "fennic-download-events";

// What one download has been through; lives as long as the download object.
struct DownloadEvents {
    std::unique_ptr<SavingDownload> saving;  // once the user has chosen
    bool ended = false;                      // failed or finished has come
};

DownloadEvents* events_of(WebKitDownload* download) {
    return static_cast<DownloadEvents*>(g_object_get_data(G_OBJECT(download), kEventsKey));
}

// The window of the view that started the download, for the dialog to be
// modal to; none for a download without a view.
GtkWindow* window_of(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (view == nullptr) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return top != nullptr && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Asked from the loop rather than inside the engine's signal, so the modal
// dialog never runs inside WebKit's own call; WebKit holds the transfer
// until a destination is set or the download is cancelled.
void ask_destination(WebKitDownload* download, const std::string& suggested) {
    DownloadEvents* events = events_of(download);
    if (events == nullptr || events->ended) return;
    const auto dialogs = sys::gtk::make_dialogs_modal_to(window_of(download));
    auto destination = choose_download_destination(*dialogs, suggested);
    // The transfer may have failed while the dialog was up.
    if (events->ended) return;
    if (!destination) {
        webkit_download_cancel(download);
        return;
    }
    const std::string partial = destination->partial.string();
    // WebKit writes into "{destination}.wkdownload" and renames that when
    // the transfer is complete; a failed transfer can leave it behind.
    std::filesystem::path intermediate = destination->partial;
    intermediate += ".wkdownload";
    events->saving = std::make_unique<SavingDownload>(std::move(*destination),
                                                      std::vector<std::filesystem::path>{std::move(intermediate)});
    // The partial name is free; should anything take it meanwhile, the
    // transfer fails rather than replace it.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, partial.c_str());
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer loop) {
    // The task keeps the download alive until it has run, or is dropped.
    std::shared_ptr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)),
                                         [](WebKitDownload* d) { g_object_unref(d); });
    std::string name = suggested != nullptr ? suggested : "";
    const bool queued = static_cast<sys::EventLoop*>(loop)->post(
        [held, name = std::move(name)] { ask_destination(held.get(), name); }, sys::LoopPriority::Idle);
    // Nobody can be asked: nothing is saved.
    if (!queued) webkit_download_cancel(download);
    return TRUE;  // the destination comes later
}

// A failure or a cancellation; WebKit sends "finished" after it as well.
void on_failed(WebKitDownload* download, GError*, gpointer) {
    DownloadEvents* events = events_of(download);
    if (events == nullptr || events->ended) return;
    events->ended = true;
    if (events->saving) events->saving->failed();
}

void on_finished(WebKitDownload* download, gpointer) {
    DownloadEvents* events = events_of(download);
    if (events == nullptr || events->ended) return;
    events->ended = true;
    // A file that cannot be put in place has no one to be told: the page
    // asked for a download, not for a result. Nothing is left behind.
    if (events->saving) (void)events->saving->finished();
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer loop) {
    g_object_set_data_full(G_OBJECT(download), kEventsKey, new DownloadEvents,
                           [](gpointer data) { delete static_cast<DownloadEvents*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), loop);
    g_signal_connect(download, "failed", G_CALLBACK(&on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(&on_finished), nullptr);
}

}  // namespace

void save_downloads_through_dialog(WebKitWebContext* context, sys::EventLoop& loop) {
    g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), &loop);
}

}  // namespace fennic::shell::gtk
