#pragma once
// Takes the connections of a listening Unix socket on the event loop and
// hands on each one that comes from a process of this user; any other is
// closed at once. When there is no descriptor left to accept with (this
// process's table or the system's is full) it stops watching and looks again
// a little later: the connection stays queued, and a level-triggered watch
// would otherwise wake the loop again at once, over and over.
#include <chrono>
#include <functional>

#include "sys/event_loop.h"
#include "sys/posix/unique_fd.h"

namespace fennic::sys {

inline constexpr std::chrono::milliseconds kAcceptRetry{100};

class SocketListener {
public:
    // Gets each accepted connection, non-blocking and closed on exec. It must
    // not destroy the listener.
    using OnConnection = std::function<void(UniqueFd connection)>;

    // `listener` listens, is non-blocking and outlives this object; its
    // events are served at `priority`.
    SocketListener(int listener, LoopPriority priority, OnConnection on_connection);
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

private:
    void watch();
    void on_incoming();

    int listener_;
    LoopPriority priority_;
    OnConnection on_connection_;
    EventLoop loop_;
    LoopSource source_;  // the watch, or the pause before the next one
};

}  // namespace fennic::sys
