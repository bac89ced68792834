#pragma once
// The web engine under the GTK shell, as the rest of the shell sees it: web
// views with their command bridge. Its implementation (webkit/) is a module
// of its own that the program loads at run time (web_engine_loader.h):
// WebKitGTK, JavaScriptCore and what they pull in are most of the libraries
// the program maps, and nothing needs them before the first window, so the
// program's start does not wait for them.
//
// Only GTK and the shell's own types appear here, never a WebKit type.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/origin.h"

namespace fennic::shell::gtk {

// One window's web view with its bridge. The view is the pane's until the
// pane goes; the window that shows it holds a reference of its own.
class WebPane {
public:
    virtual ~WebPane() = default;
    virtual GtkWidget* widget() const = 0;
    // Starts loading the address; the bridge is in place before.
    // `on_committed` runs once, from the loop, when the page's answer has
    // begun to arrive and the view is about to show it; never if the pane
    // goes first or the load fails before that. `on_loaded` runs once, from
    // the loop, when a load has finished with a document its server answered
    // with success; a failed load leaves it waiting for the next one.
    virtual void load(const std::string& url, std::function<void()> on_committed,
                      std::function<void()> on_loaded) = 0;
    // Shows the HTML document in place of the page; `on_button` runs, from
    // the loop, when the user presses the element with the notice's button
    // id (notice_page.h). The document runs no script of its own.
    virtual void show_notice(const std::string& document, std::function<void()> on_button) = 0;
    // Sends the event to the listeners of every page of this view.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;

    // The engine's version, for example "2.50.6".
    virtual std::string version() const = 0;

    // Readies the engine and, before the first pane, that pane's view ahead,
    // so that the engine's own processes start meanwhile. Its data (storage,
    // cache) lives under `data_dir`; without one it keeps nothing. Calls
    // after the first change nothing.
    virtual void prepare(const std::optional<std::filesystem::path>& data_dir) = 0;

    // A view for the window `label`, with its bridge to `core`; prepares
    // first when that has not been done. With a `home` origin the view's
    // document stays on it and the bridge admits loopback callers only at
    // its port (see WindowSpec::home_origin). The engine's developer tools
    // are there only when asked for (WindowSpec::developer_tools).
    virtual Result<std::unique_ptr<WebPane>> open_pane(App& app, const Bridge& core, const std::string& label,
                                                       const std::optional<Origin>& home, bool developer_tools,
                                                       const std::optional<std::filesystem::path>& data_dir) = 0;
};

}  // namespace fennic::shell::gtk

// The module's one entry point: a new engine, which the caller owns.
extern "C" fennic::shell::gtk::WebEngine* fennic_web_engine();
