// The event-loop seam's promises, on the real loop of each platform: GLib's
// default main context on Linux, the thread's message queue on Windows.
#include "sys/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "sys/posix/unique_fd.h"
#endif

namespace fennic::sys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the calling thread's loop until `done` or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // The deadline is fixed once, and done() is tested before the clock on each pass, so a
    // condition met in the last pass still counts as success. False means the time ran out first.
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until) return false;
#ifdef _WIN32
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        // The queue is emptied before done() is asked again, so several callbacks may run between
        // two checks. The wait above ends after 5 ms even without input, which keeps the deadline
        // in force.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
#else
        // FALSE keeps the iteration from blocking: with no source ready, a blocking one could
        // outlast the deadline. The short sleep then stops the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
#endif
    }
    return true;
}

void pump_for(std::chrono::milliseconds span) {
    // The condition never holds, so the loop runs for the whole span, and the false that comes
    // back is the expected end.
    pump_until([] { return false; }, span);
}

// Something a watch can wait on, made ready and unready by hand.
class Signal {
public:
#ifdef _WIN32
    // A manual-reset event, unsignalled at first: it stays ready after a wait has seen it, until
    // make_unready(), just as an unread byte keeps the socket readable.
    Signal() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Signal() { ::CloseHandle(event_); }
    LoopHandle handle() const { return event_; }
    void make_ready() { ::SetEvent(event_); }
    void make_unready() { ::ResetEvent(event_); }

private:
    HANDLE event_;
#else
    Signal() {
        int pair[2];
        // Non-blocking matters for make_unready(), which reads until nothing is left and would
        // otherwise hang on the empty socket.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0) {
            watched_ = UniqueFd(pair[0]);
            other_ = UniqueFd(pair[1]);
        }
    }
    LoopHandle handle() const { return watched_.get(); }
    void make_ready() { (void)!::write(other_.get(), "x", 1); }
    void make_unready() {
        char byte;
        while (::read(watched_.get(), &byte, 1) == 1) {
        }
    }

private:
    UniqueFd watched_;
    UniqueFd other_;
#endif
};

TEST(EventLoop, PostedFunctionsRunOnTheLoopThreadInTheirOrder) {
    EventLoop loop;
    const auto loop_thread = std::this_thread::get_id();
    std::vector<int> ran;
    std::atomic<int> off_thread{0};
    const auto record = [&](int n) {
        if (std::this_thread::get_id() != loop_thread) ++off_thread;
        // The vector has no lock: it relies on the functions running on the loop thread, which
        // off_thread checks.
        ran.push_back(n);
    };
    ASSERT_TRUE(loop.post([&] { record(0); }));
    EXPECT_TRUE(ran.empty()) << "a posted function waits for the loop, even on its own thread";
    std::thread poster([&] {
        for (int n = 1; n <= 200; ++n) loop.post([&, n] { record(n); });
    });
    // Joining before the loop runs puts all 200 functions in the queue behind the first, so the
    // expected order is exactly 0 to 200.
    poster.join();
    ASSERT_TRUE(pump_until([&] { return ran.size() == 201; })) << ran.size() << " of 201 ran";
    for (int n = 0; n <= 200; ++n) ASSERT_EQ(ran[static_cast<std::size_t>(n)], n);
    EXPECT_EQ(off_thread.load(), 0);
}

TEST(EventLoop, ATimerFiresAfterItsDelayAndNotOnceItsTokenIsGone) {
    EventLoop loop;
    const auto start = Clock::now();
    std::optional<Clock::time_point> fired;
    int dropped_fired = 0;
    LoopSource due = loop.after(80ms, LoopPriority::Default, [&] { fired = Clock::now(); });
    // Due at 20 ms, well before the 80 ms timer the test waits for, so it would have fired by then
    // had its token still counted.
    LoopSource dropped = loop.after(20ms, LoopPriority::Default, [&] { ++dropped_fired; });
    dropped.reset();
    ASSERT_TRUE(pump_until([&] { return fired.has_value(); }));
    // Windows' timers keep to the system's tick (about 16 ms), which may
    // round the delay down a little.
    EXPECT_GE(*fired - start, 64ms);
    // Once only, and the spent token goes quietly.
    pump_for(100ms);
    due.reset();
    EXPECT_EQ(dropped_fired, 0);
}

TEST(EventLoop, AWatchFiresWhenReadyAndStopsWhenItsTokenGoes) {
    EventLoop loop;
    // Declared before the watch, so it is destroyed after it and the handle outlives the source
    // that waits on it.
    Signal ready;
    int calls = 0;
    LoopSource watch = loop.watch(ready.handle(), Readiness::Readable, LoopPriority::Default, [&] {
        ++calls;
        // Without this the handle would stay ready and the watch could fire again, taking calls
        // past the exact counts awaited below.
        ready.make_unready();
    });
    pump_for(100ms);
    EXPECT_EQ(calls, 0) << "fired before its handle was ready";
    ready.make_ready();
    ASSERT_TRUE(pump_until([&] { return calls == 1; }));
    ready.make_ready();
    ASSERT_TRUE(pump_until([&] { return calls == 2; })) << "a watch keeps watching after it fired";
    watch.reset();
    ready.make_ready();
    pump_for(150ms);
    EXPECT_EQ(calls, 2) << "fired after its token was gone";
}

TEST(EventLoop, AWatchMayDropItsOwnTokenWhileItRuns) {
    EventLoop loop;
    Signal ready;
    int calls = 0;
    // Declared empty first so that the callback can capture it by reference; it is assigned before
    // the loop gets to run the callback.
    LoopSource watch;
    watch = loop.watch(ready.handle(), Readiness::Readable, LoopPriority::Own, [&] {
        ++calls;
        watch.reset();  // the handle stays ready
    });
    ready.make_ready();
    ASSERT_TRUE(pump_until([&] { return calls >= 1; }));
    // The handle is still ready here, so a watch that had survived its own reset would raise the
    // count during this span.
    pump_for(150ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(watch.active());
}

#ifndef _WIN32
TEST(EventLoop, ASignalRunsItsFunctionOnceFromTheLoopAndNotOnceItsTokenIsGone) {
    EventLoop loop;
    int calls = 0;
    int dropped_calls = 0;
    LoopSource kept = loop.on_signal(SIGUSR1, LoopPriority::Own, [&] { ++calls; });
    LoopSource dropped = loop.on_signal(SIGUSR1, LoopPriority::Own, [&] { ++dropped_calls; });
    dropped.reset();
    // The default action of SIGUSR1 ends the process, so dropping one source must leave the signal
    // handled for the other.
    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    EXPECT_EQ(calls, 0) << "ran inside the signal rather than from the loop";
    ASSERT_TRUE(pump_until([&] { return calls == 1; }));
    pump_for(100ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dropped_calls, 0);
}
#endif

}  // namespace
}  // namespace fennic::sys
