#include "shell/gtk/gtk_application.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <csignal>
#include <utility>

#include "shell/gtk/engine_turns.h"
#include "shell/gtk/web_engine_loader.h"
#include "shell/gtk/window_memory.h"
#include "sys/paths.h"
#include "sys/posix/errno_text.h"
#include "sys/posix/unique_fd.h"
#include "sys/startup_trace.h"

namespace fennic::shell::gtk {
namespace {

// A window whose page has not begun to arrive by then is shown anyway, so
// that a slow, failed or refused load still shows it.
constexpr std::chrono::milliseconds kShowAtTheLatest{500};

}  // namespace

struct GtkShell::ProcessWatch {
    sys::UniqueFd pidfd;
    std::function<void()> on_end;
    sys::LoopSource readable;  // last: it goes before the descriptor
};

GtkShell::GtkShell(Builder builder, ShellSettings settings)
    : ShellCore(std::move(builder), std::move(settings)) {}

void GtkShell::wait_until(std::chrono::steady_clock::time_point until) {
    prepare_windows();
    give_engine_turns_until(until);
}

Result<WebEngine*> GtkShell::engine() {
    if (!engine_) engine_ = make_web_engine();
    if (!*engine_) return make_error(engine_->error());
    return engine_->value().get();
}

void GtkShell::prepare_windows() {
    // Only the first window is readied ahead. An engine that cannot be had
    // is create_window's to report.
    if (!windows().empty()) return;
    set_window_icon();
    if (auto engine = this->engine()) (*engine)->prepare(app_local_data_dir());
}

GtkShell::~GtkShell() {
    process_watches_.clear();
    close_windows();
}

void GtkShell::close_windows() {
    for (auto& [label, window] : windows()) {
        GtkWindow* gtk_window = static_cast<GtkShellWindow&>(*window).gtk_window();
        g_signal_handlers_disconnect_by_data(gtk_window, this);
        gtk_widget_destroy(GTK_WIDGET(gtk_window));
    }
    windows().clear();
}

Result<void> GtkShell::initialise() {
    FENNIC_CHECK(build_extensions());
    if (ended_with()) return {};

    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return make_error(std::string("Failed to initialize GTK: cannot open display ") +
                          (display != nullptr ? display : "(DISPLAY is not set)"));
    }
    sys::trace_startup("toolkit-initialised");
    // The window's class and icon are named after the identifier, as the
    // desktop entry's StartupWMClass and Icon are.
    g_set_prgname(settings().identifier.c_str());
    gdk_set_program_class(settings().identifier.c_str());
    g_set_application_name(settings().product_name.c_str());

    return create_bridge();
}

void GtkShell::set_window_icon() {
    // Not at the toolkit's start: loading the icon theme takes longer than
    // everything else between that and the server's spawn, and no window
    // needs it before the first one, which the readiness wait readies.
    if (std::exchange(icon_set_, true)) return;
    // A bundle carries its icons in an icons/ folder beside the executable,
    // so that a copy that is not installed (the zip) finds them as well as
    // the installed one.
    if (const auto dir = sys::executable_dir()) {
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), (*dir / "icons").c_str());
    }
    gtk_window_set_default_icon_name(settings().identifier.c_str());
}

int GtkShell::run(RunEventHandler on_event) {
    if (ended_with()) return *ended_with();
    set_run_event_handler(std::move(on_event));
    loop_.post([this] { run_setup(); }, sys::LoopPriority::High);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        // Ending by signal still goes through the exit events, which stop the server.
        ending_signals_.push_back(
            loop_.on_signal(sig, sys::LoopPriority::Own, [this, sig] { request_exit(128 + sig); }));
    }
    gtk_main();
    return exit_code();
}

void GtkShell::run_setup() {
    // The web engine loads while the setup hook starts the server, which
    // takes far longer. Not sooner: the toolkit's start loads modules of its
    // own and the system loader runs one load at a time, and even past that
    // the two would slow each other down (both are mostly page faults and
    // mappings), which would only delay the hook.
    start_loading_web_engine();
    if (builder_.setup) {
        auto result = builder_.setup(*this);
        if (!result) {
            // A failed setup ends the loop at once, without exit events.
            end_without_exit_events(1);
            gtk_main_quit();
        }
    }
}

void GtkShell::begin_exit(int code, bool restart) {
    if (!begin_exit_events(code, restart)) return;
    close_windows();
    gtk_main_quit();
}

// The task waits for the loop of run(), even when posted from it.
bool GtkShell::post_to_main(std::function<void()> task) {
    return loop_.post(std::move(task), sys::LoopPriority::Default);
}

void GtkShell::request_exit(int code) {
    // Deferred to the loop: the caller may be a command running inside a
    // callback of the very web view that the exit destroys.
    loop_.post([this, code] { begin_exit(code, false); }, sys::LoopPriority::Idle);
}

Result<void> GtkShell::request_restart() {
    // The new process is started by the caller of run() once the loop has
    // ended, the exit events have run and the application is gone.
    loop_.post([this] { begin_exit(0, true); }, sys::LoopPriority::Idle);
    return {};
}

// A pidfd becomes readable when its process ends and, unlike a GLib child
// watch, does not collect the process: the server record, which collects
// it, keeps its exit status.
Result<void> GtkShell::watch_process(sys::ProcessId pid, std::function<void()> on_end) {
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0) return make_error("Failed to watch process " + std::to_string(pid) + ": " + sys::errno_text(errno));
    auto watch = std::make_unique<ProcessWatch>();
    watch->pidfd = sys::UniqueFd(static_cast<int>(fd));
    watch->on_end = std::move(on_end);
    ProcessWatch* raw = watch.get();
    watch->readable = loop_.watch(raw->pidfd.get(), sys::Readiness::Readable, sys::LoopPriority::Own,
                                  [this, raw] { process_ended(raw); });
    process_watches_.push_back(std::move(watch));
    return {};
}

void GtkShell::process_ended(ProcessWatch* watch) {
    const auto found = std::find_if(process_watches_.begin(), process_watches_.end(),
                                    [watch](const auto& kept) { return kept.get() == watch; });
    // Kept until `on_end` has returned, whatever it does to this application.
    std::unique_ptr<ProcessWatch> ended = std::move(*found);
    process_watches_.erase(found);
    ended->readable.reset();
    ended->on_end();
}

void GtkShell::on_window_destroyed(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    for (const auto& [label, window] : self->windows()) {
        if (GTK_WIDGET(static_cast<GtkShellWindow&>(*window).gtk_window()) == widget) {
            if (self->remove_window(*window)) self->begin_exit(0, false);
            return;
        }
    }
}

Result<void> GtkShell::create_window(const WindowSpec& description) {
    FENNIC_CHECK(check_new_window(description));
    FENNIC_TRY(engine, this->engine());
    FENNIC_TRY(pane, (*engine)->open_pane(*this, bridge(), description.label, description.home_origin,
                                          description.developer_tools, app_local_data_dir()));
    WebPane& view = **pane;
    set_window_icon();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), description.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), description.width, description.height);
    gtk_window_set_resizable(GTK_WINDOW(window), description.resizable ? TRUE : FALSE);
    if (!description.geometry_file.empty()) {
        remember_geometry(GTK_WINDOW(window), description.geometry_file, description.width, description.height);
    }
    gtk_container_add(GTK_CONTAINER(window), view.widget());
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::on_window_destroyed), this);
    auto& added = add_window(description.label, std::make_unique<GtkShellWindow>(description.label, GTK_WINDOW(window),
                                                                                 std::move(*pane)));
    static_cast<GtkShellWindow&>(added).load_and_show(description.url, kShowAtTheLatest, description.on_first_load);
    return {};
}

}  // namespace fennic::shell::gtk

namespace fennic::shell {

Result<std::unique_ptr<Application>> build_application(Builder builder, ShellSettings settings) {
    auto app = std::make_unique<gtk::GtkShell>(std::move(builder), std::move(settings));
    FENNIC_TRY(ready, app->initialise());
    return std::unique_ptr<Application>(std::move(app));
}

}  // namespace fennic::shell
