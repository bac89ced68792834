#pragma once
// The seam between the program's code and the event loop of the thread that
// runs it (GLib's default main context on Linux, the thread's message queue
// on Windows): watch a descriptor or handle, post a function to the loop's
// thread, run a function once after a while. Every source that can be
// removed comes back as a LoopSource, which removes it when it goes, so no
// raw source ids or registrations leak into the callers.
//
// Watches and timers are made, dropped and run on the loop's thread; a
// token may be dropped from inside its own callback. Only post() may be
// called from any thread.
// Implementations: Linux: sys/gtk/event_loop.cpp; Windows: sys/win32/event_loop.cpp.
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace fennic::sys {

// Where a source stands among the loop's other sources (GLib's priorities;
// the Windows queue runs its messages in the order they came).
enum class LoopPriority {
    High,     // before the toolkit's own work
    Default,  // among the toolkit's and the web engine's events
    Idle,     // when nothing of the default priority is waiting
    Own,      // the program's own events (ending signals, hand-overs, process ends):
              // below the toolkit and the web engine, see sys/gtk/own_source_priority.h
};

#ifdef _WIN32
using LoopHandle = void*;  // a waitable HANDLE
#else
using LoopHandle = int;  // a descriptor
#endif

// What a watch waits for. A Windows handle has one kind of readiness, its
// signalled state, and takes Readable.
enum class Readiness { Readable, Writable };

// Removes its source when destroyed or reset; movable, not copyable. It owns
// its state alone: its members are defined where each implementation
// defines the state.
class LoopSource {
public:
    struct State;
    LoopSource();
    explicit LoopSource(std::unique_ptr<State> state);
    ~LoopSource();
    LoopSource(LoopSource&&) noexcept;
    LoopSource& operator=(LoopSource&&) noexcept;
    LoopSource(const LoopSource&) = delete;
    LoopSource& operator=(const LoopSource&) = delete;

    void reset();
    bool active() const { return state_ != nullptr; }

private:
    std::unique_ptr<State> state_;
};

// A handle on the event loop of the thread that makes it. It must outlive
// the sources made through it.
class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // False when the system gave this thread's loop no way to take sources
    // (Windows: no message window); nothing made through it then runs.
    bool usable() const;

    // Runs `task` on the loop's thread, once, after the tasks posted before
    // it; never inside this call, even on that thread. False when the loop
    // cannot take it (the task is then dropped without running).
    bool post(std::function<void()> task, LoopPriority priority = LoopPriority::Default);

    // Calls `on_ready` each time the loop finds `handle` ready, until the
    // token goes. The handle must outlive the token.
    [[nodiscard]] LoopSource watch(LoopHandle handle, Readiness readiness, LoopPriority priority,
                                   std::function<void()> on_ready);

    // Calls `on_due` once, `delay` from now, unless the token goes first.
    [[nodiscard]] LoopSource after(std::chrono::milliseconds delay, LoopPriority priority,
                                   std::function<void()> on_due);

#ifndef _WIN32
    // Calls `on_signal` once, from the loop, when the process is sent the
    // signal (SIGTERM, SIGINT, SIGHUP ...), unless the token goes first. A
    // Windows program has no such signals: the ends of its session and its
    // console come to it as messages.
    [[nodiscard]] LoopSource on_signal(int signal, LoopPriority priority, std::function<void()> on_signal);
#endif

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace fennic::sys
