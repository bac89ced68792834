// The event-loop seam on GLib's default main context, which the GTK main
// loop (and the web processes' loop) iterates. A token holds a reference on
// its GSource, so destroying one that has already ended, or the one that is
// running, is safe: GLib keeps a running source's callback data until its
// dispatch returns.
#include "sys/event_loop.h"

#include <glib-unix.h>

#include "sys/gtk/own_source_priority.h"

namespace fennic::sys {

struct LoopSource::State {
    explicit State(GSource* made) : source(made) {}
    ~State() {
        g_source_destroy(source);
        g_source_unref(source);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    GSource* source;
};

LoopSource::LoopSource() = default;
LoopSource::LoopSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoopSource::~LoopSource() = default;
LoopSource::LoopSource(LoopSource&&) noexcept = default;
LoopSource& LoopSource::operator=(LoopSource&&) noexcept = default;
void LoopSource::reset() { state_.reset(); }

struct EventLoop::Impl {};

namespace {

int glib_priority(LoopPriority priority) {
    switch (priority) {
        case LoopPriority::High: return G_PRIORITY_HIGH;
        case LoopPriority::Default: return G_PRIORITY_DEFAULT;
        case LoopPriority::Idle: return G_PRIORITY_DEFAULT_IDLE;
        case LoopPriority::Own: return gtk::kOwnSourcePriority;
    }
    return G_PRIORITY_DEFAULT;
}

using Task = std::function<void()>;

void forget_task(gpointer task) { delete static_cast<Task*>(task); }

gboolean run_once(gpointer task) {
    (*static_cast<Task*>(task))();
    return G_SOURCE_REMOVE;
}

gboolean run_on_ready(gint, GIOCondition, gpointer task) {
    (*static_cast<Task*>(task))();
    return G_SOURCE_CONTINUE;
}

// Attaches the source to the default context and gives the caller the only
// owning reference besides the context's.
LoopSource attach(GSource* source, LoopPriority priority, GSourceFunc callback, Task task) {
    g_source_set_priority(source, glib_priority(priority));
    g_source_set_callback(source, callback, new Task(std::move(task)), &forget_task);
    g_source_attach(source, nullptr);
    return LoopSource(std::make_unique<LoopSource::State>(source));
}

}  // namespace

EventLoop::EventLoop() = default;
EventLoop::~EventLoop() = default;

bool EventLoop::usable() const { return true; }

// Attaching a source to a context is safe from any thread.
bool EventLoop::post(std::function<void()> task, LoopPriority priority) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, glib_priority(priority));
    g_source_set_callback(source, &run_once, new Task(std::move(task)), &forget_task);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return true;
}

LoopSource EventLoop::watch(LoopHandle handle, Readiness readiness, LoopPriority priority,
                            std::function<void()> on_ready) {
    const auto condition = readiness == Readiness::Readable
                               ? static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)
                               : static_cast<GIOCondition>(G_IO_OUT);
    return attach(g_unix_fd_source_new(handle, condition), priority, G_SOURCE_FUNC(&run_on_ready),
                  std::move(on_ready));
}

LoopSource EventLoop::after(std::chrono::milliseconds delay, LoopPriority priority, std::function<void()> on_due) {
    return attach(g_timeout_source_new(static_cast<guint>(delay.count())), priority, &run_once, std::move(on_due));
}

// GLib turns the signal into a wake-up of the loop, so the function runs as
// any other event and may do anything, unlike a signal handler.
LoopSource EventLoop::on_signal(int signal, LoopPriority priority, std::function<void()> on_signal) {
    return attach(g_unix_signal_source_new(signal), priority, &run_once, std::move(on_signal));
}

}  // namespace fennic::sys
