#include "shell/gtk/gtk_application.h"

#include <glib-unix.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <csignal>
#include <utility>

#include "shell/gtk/engine_turns.h"
#include "shell/gtk/web_engine_loader.h"
#include "sys/gtk/own_source_priority.h"
#include "sys/paths.h"
#include "sys/posix/errno_text.h"
#include "sys/startup_trace.h"

namespace fennic::shell::gtk {
namespace {

// A window whose page has not begun to arrive by then is shown anyway, so
// that a slow, failed or refused load still shows it.
constexpr std::chrono::milliseconds kShowAtTheLatest{500};

}  // namespace

GtkApplication::GtkApplication(Builder builder, ShellSettings settings)
    : ShellCore(std::move(builder), std::move(settings)) {}

void GtkApplication::wait_until(std::chrono::steady_clock::time_point until) {
    prepare_windows();
    give_engine_turns_until(until);
}

Result<WebEngine*> GtkApplication::engine() {
    if (!engine_) engine_ = make_web_engine();
    if (!*engine_) return make_error(engine_->error());
    return engine_->value().get();
}

void GtkApplication::prepare_windows() {
    // Only the first window is readied ahead. An engine that cannot be had
    // is create_window's to report.
    if (!windows().empty()) return;
    if (auto engine = this->engine()) (*engine)->prepare(app_local_data_dir());
}

GtkApplication::~GtkApplication() {
    for (const guint source : process_watches_) g_source_remove(source);
    close_windows();
}

void GtkApplication::close_windows() {
    for (auto& [label, window] : windows()) {
        GtkWindow* gtk_window = static_cast<GtkShellWindow&>(*window).gtk_window();
        g_signal_handlers_disconnect_by_data(gtk_window, this);
        gtk_widget_destroy(GTK_WIDGET(gtk_window));
    }
    windows().clear();
}

Result<void> GtkApplication::initialise() {
    FENNIC_CHECK(build_extensions());
    if (ended_with()) return {};

    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return make_error(std::string("Failed to initialize GTK: cannot open display ") +
                          (display != nullptr ? display : "(DISPLAY is not set)"));
    }
    sys::trace_startup("toolkit-initialised");
    // The window's class and icon are named after the identifier, as the
    // desktop entry's StartupWMClass and Icon are. A bundle carries its icons
    // in an icons/ folder beside the executable, so that a copy that is not
    // installed (the zip) finds them as well as the installed one.
    g_set_prgname(settings().identifier.c_str());
    gdk_set_program_class(settings().identifier.c_str());
    g_set_application_name(settings().product_name.c_str());
    if (const auto dir = sys::executable_dir()) {
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), (*dir / "icons").c_str());
    }
    gtk_window_set_default_icon_name(settings().identifier.c_str());

    return create_bridge();
}

int GtkApplication::run(RunEventHandler on_event) {
    if (ended_with()) return *ended_with();
    set_run_event_handler(std::move(on_event));
    g_idle_add_full(G_PRIORITY_HIGH, &GtkApplication::run_setup, this, nullptr);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        signal_sources_.push_back(std::make_unique<SignalSource>(SignalSource{this, sig}));
        GSource* source = g_unix_signal_source_new(sig);
        g_source_set_priority(source, sys::gtk::kOwnSourcePriority);
        g_source_set_callback(source, &GtkApplication::on_signal, signal_sources_.back().get(), nullptr);
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }
    gtk_main();
    return exit_code();
}

gboolean GtkApplication::on_signal(gpointer data) {
    // Ending by signal still goes through the exit events, which stop the server.
    const auto* source = static_cast<const SignalSource*>(data);
    source->app->request_exit(128 + source->signal);
    return G_SOURCE_REMOVE;
}

gboolean GtkApplication::run_setup(gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    // The web engine loads while the setup hook starts the server, which
    // takes far longer. Not sooner: the toolkit's start loads modules of its
    // own and the system loader runs one load at a time, and even past that
    // the two would slow each other down (both are mostly page faults and
    // mappings), which would only delay the hook.
    start_loading_web_engine();
    if (self->builder_.setup) {
        auto result = self->builder_.setup(*self);
        if (!result) {
            // A failed setup ends the loop at once, without exit events.
            self->end_without_exit_events(1);
            gtk_main_quit();
        }
    }
    return G_SOURCE_REMOVE;
}

void GtkApplication::begin_exit(int code, bool restart) {
    if (!begin_exit_events(code, restart)) return;
    close_windows();
    gtk_main_quit();
}

struct PendingExit {
    GtkApplication* app;
    int code;
    bool restart;
};

gboolean GtkApplication::run_exit(gpointer data) {
    auto* pending = static_cast<PendingExit*>(data);
    pending->app->begin_exit(pending->code, pending->restart);
    delete pending;
    return G_SOURCE_REMOVE;
}

// The task is queued on the default main context, which the loop of run()
// iterates; attaching a source is safe from any thread, and the task always
// waits for the loop, even when posted from it.
bool GtkApplication::post_to_main(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return true;
}

void GtkApplication::request_exit(int code) {
    // Deferred to the loop: the caller may be a command running inside a
    // callback of the very web view that the exit destroys.
    g_idle_add(&GtkApplication::run_exit, new PendingExit{this, code, false});
}

Result<void> GtkApplication::request_restart() {
    // The new process is started by the caller of run() once the loop has
    // ended, the exit events have run and the application is gone.
    g_idle_add(&GtkApplication::run_exit, new PendingExit{this, 0, true});
    return {};
}

struct ProcessWatch {
    GtkApplication* app;
    int fd;
    std::function<void()> on_end;
    guint source = 0;
};

// A pidfd becomes readable when its process ends and, unlike a GLib child
// watch, does not collect the process: the server record, which collects
// it, keeps its exit status.
Result<void> GtkApplication::watch_process(sys::ProcessId pid, std::function<void()> on_end) {
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0) return make_error("Failed to watch process " + std::to_string(pid) + ": " + sys::errno_text(errno));
    auto* watch = new ProcessWatch{this, static_cast<int>(fd), std::move(on_end)};
    watch->source = g_unix_fd_add_full(
        sys::gtk::kOwnSourcePriority, watch->fd, G_IO_IN, &GtkApplication::on_process_ended, watch, [](gpointer data) {
            auto* ended = static_cast<ProcessWatch*>(data);
            ::close(ended->fd);
            delete ended;
        });
    process_watches_.push_back(watch->source);
    return {};
}

gboolean GtkApplication::on_process_ended(gint, GIOCondition, gpointer data) {
    auto* watch = static_cast<ProcessWatch*>(data);
    auto& watches = watch->app->process_watches_;
    watches.erase(std::remove(watches.begin(), watches.end(), watch->source), watches.end());
    watch->on_end();
    return G_SOURCE_REMOVE;
}

void GtkApplication::on_window_destroyed(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkApplication*>(data);
    for (const auto& [label, window] : self->windows()) {
        if (GTK_WIDGET(static_cast<GtkShellWindow&>(*window).gtk_window()) == widget) {
            if (self->remove_window(*window)) self->begin_exit(0, false);
            return;
        }
    }
}

Result<void> GtkApplication::create_window(const WindowSpec& description) {
    FENNIC_TRY(home, check_new_window(description));
    FENNIC_TRY(engine, this->engine());
    FENNIC_TRY(pane, (*engine)->open_pane(*this, bridge(), description.label, *home, app_local_data_dir()));
    WebPane& view = **pane;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), description.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), description.width, description.height);
    gtk_window_set_resizable(GTK_WINDOW(window), description.resizable ? TRUE : FALSE);
    gtk_container_add(GTK_CONTAINER(window), view.widget());
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkApplication::on_window_destroyed), this);
    auto& added = add_window(description.label, std::make_unique<GtkShellWindow>(description.label, GTK_WINDOW(window),
                                                                                 std::move(*pane)));
    static_cast<GtkShellWindow&>(added).load_and_show(description.url, kShowAtTheLatest);
    return {};
}

}  // namespace fennic::shell::gtk

namespace fennic::shell {

Result<std::unique_ptr<Application>> build_application(Builder builder, ShellSettings settings) {
    auto app = std::make_unique<gtk::GtkApplication>(std::move(builder), std::move(settings));
    FENNIC_TRY(ready, app->initialise());
    return std::unique_ptr<Application>(std::move(app));
}

}  // namespace fennic::shell
