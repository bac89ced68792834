#include "shell/gtk/engine_turns.h"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "sys/gtk/own_source_priority.h"

namespace fennic::shell::gtk {

void give_engine_turns_until(std::chrono::steady_clock::time_point until) {
    using Clock = std::chrono::steady_clock;
    constexpr gint kHighestSkipped = sys::gtk::kOwnSourcePriority;
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return;
    std::vector<GPollFD> fds(16);
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        gint ready_priority = 0;
        const bool some_ready = g_main_context_prepare(context, &ready_priority) != FALSE;
        // Only sources above the program's own are polled and dispatched.
        const gint limit = kHighestSkipped - 1;
        gint timeout = -1;
        gint count = 0;
        while ((count = g_main_context_query(context, limit, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
               static_cast<gint>(fds.size())) {
            fds.resize(static_cast<std::size_t>(count));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        // A ready source of the program's own makes the context ask for no
        // wait at all; it is not to be dispatched here, so wait a little
        // instead of spinning.
        if (timeout == 0 && some_ready && ready_priority > limit) timeout = 5;
        timeout = timeout < 0 ? static_cast<gint>(left) : std::min(timeout, static_cast<gint>(left));
        g_poll(fds.data(), static_cast<guint>(count), timeout);
        if (g_main_context_check(context, limit, fds.data(), count)) g_main_context_dispatch(context);
    }
    g_main_context_release(context);
}

}  // namespace fennic::shell::gtk
