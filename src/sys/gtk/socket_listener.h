#pragma once
// Takes the connections of a listening Unix socket on the GLib main loop and
// hands on each one that comes from a process of this user; any other is
// closed at once. When there is no descriptor left to accept with (this
// process's table or the system's is full) it stops watching and looks again
// a little later: the connection stays queued, and a level-triggered watch
// would otherwise wake the loop again at once, over and over.
#include <glib.h>

#include <functional>

#include "sys/posix/unique_fd.h"

namespace fennic::sys::gtk {

inline constexpr guint kAcceptRetryMs = 100;

class SocketListener {
public:
    // Gets each accepted connection, non-blocking and closed on exec. It must
    // not destroy the listener.
    using OnConnection = std::function<void(UniqueFd connection)>;

    // `listener` listens, is non-blocking and outlives this object; its
    // events are served at `priority`.
    SocketListener(int listener, int priority, OnConnection on_connection);
    ~SocketListener();
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

private:
    static gboolean on_incoming(gint fd, GIOCondition condition, gpointer self);
    static gboolean on_retry(gpointer self);
    void watch();

    int listener_;
    int priority_;
    OnConnection on_connection_;
    guint watch_ = 0;  // at most one of the two is set
    guint retry_ = 0;
};

}  // namespace fennic::sys::gtk
