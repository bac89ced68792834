// The event-loop seam on the thread's message queue. Each EventLoop has a
// message-only window of its own on the thread that made it: posted
// functions wait in a queue and a message to that window runs them, in the
// order the messages come (the way the window shell has always posted to
// its loop); timers are the window's WM_TIMER; a watch is a wait of the
// system's thread pool whose callback only posts a message naming it, so a
// watch's function always runs on the loop's thread, and a message that
// arrives after its watch has gone finds nothing to run.
#include "sys/event_loop.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace fennic::sys {

struct LoopSource::State {
    explicit State(std::function<void()> removal) : remove(std::move(removal)) {}
    ~State() {
        if (remove) remove();
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    std::function<void()> remove;
};

LoopSource::LoopSource() = default;
LoopSource::LoopSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoopSource::~LoopSource() = default;
LoopSource::LoopSource(LoopSource&&) noexcept = default;
LoopSource& LoopSource::operator=(LoopSource&&) noexcept = default;
void LoopSource::reset() { state_.reset(); }

namespace {

constexpr const wchar_t* kWindowClass = L"FennicEventLoop";
constexpr UINT kPostedMessage = WM_APP + 1;
constexpr UINT kReadyMessage = WM_APP + 2;

struct Watch {
    HWND window = nullptr;
    UINT_PTR id = 0;
    HANDLE handle = nullptr;
    HANDLE wait = nullptr;
    std::function<void()> on_ready;
};

// Runs on a thread of the pool: it only tells the loop.
void CALLBACK on_signalled(PVOID data, BOOLEAN) {
    const auto* watch = static_cast<const Watch*>(data);
    ::PostMessageW(watch->window, kReadyMessage, static_cast<WPARAM>(watch->id), 0);
}

// One wait at a time: it fires once, and the loop arms it again after the
// watch's function has run, as long as the watch is still there.
bool arm(Watch& watch) {
    return ::RegisterWaitForSingleObject(&watch.wait, watch.handle, &on_signalled, &watch, INFINITE,
                                         WT_EXECUTEONLYONCE) != 0;
}

void disarm(Watch& watch) {
    // Waits for a callback that is running; none runs after.
    if (watch.wait != nullptr) ::UnregisterWaitEx(watch.wait, INVALID_HANDLE_VALUE);
    watch.wait = nullptr;
}

}  // namespace

struct EventLoop::Impl {
    HWND window = nullptr;
    UINT_PTR next_id = 1;  // shared by timers and watches; 0 is never one
    std::mutex posted_mutex;
    std::deque<std::function<void()>> posted;
    std::map<UINT_PTR, std::shared_ptr<std::function<void()>>> timers;
    std::map<UINT_PTR, std::shared_ptr<Watch>> watches;

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void run_posted();
    void run_timer(UINT_PTR id);
    void run_watch(UINT_PTR id);
};

LRESULT CALLBACK EventLoop::Impl::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* impl = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (impl != nullptr) {
        switch (message) {
            case kPostedMessage: impl->run_posted(); return 0;
            case kReadyMessage: impl->run_watch(static_cast<UINT_PTR>(wparam)); return 0;
            case WM_TIMER: impl->run_timer(static_cast<UINT_PTR>(wparam)); return 0;
            default: break;
        }
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// Runs what was queued when the message came. A message that could not be
// posted (a full queue) leaves its function for the next one.
void EventLoop::Impl::run_posted() {
    std::size_t count = 0;
    {
        std::lock_guard lock(posted_mutex);
        count = posted.size();
    }
    for (; count > 0; --count) {
        std::function<void()> task;
        {
            std::lock_guard lock(posted_mutex);
            if (posted.empty()) return;
            task = std::move(posted.front());
            posted.pop_front();
        }
        task();
    }
}

void EventLoop::Impl::run_timer(UINT_PTR id) {
    ::KillTimer(window, id);
    const auto found = timers.find(id);
    if (found == timers.end()) return;
    const auto due = found->second;  // kept while it runs, whatever it drops
    timers.erase(found);
    (*due)();
}

void EventLoop::Impl::run_watch(UINT_PTR id) {
    const auto found = watches.find(id);
    if (found == watches.end()) return;
    const auto watch = found->second;  // kept while it runs, whatever it drops
    watch->on_ready();
    if (watches.count(id) == 0) return;
    disarm(*watch);
    arm(*watch);
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {
    static const ATOM window_class = [] {
        WNDCLASSEXW made{};
        made.cbSize = sizeof made;
        made.lpfnWndProc = &Impl::procedure;
        made.hInstance = ::GetModuleHandleW(nullptr);
        made.lpszClassName = kWindowClass;
        return ::RegisterClassExW(&made);
    }();
    if (window_class == 0) return;
    impl_->window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
    if (impl_->window != nullptr) ::SetWindowLongPtrW(impl_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
}

EventLoop::~EventLoop() {
    for (auto& [id, watch] : impl_->watches) disarm(*watch);
    if (impl_->window != nullptr) {
        ::SetWindowLongPtrW(impl_->window, GWLP_USERDATA, 0);
        ::DestroyWindow(impl_->window);
    }
}

bool EventLoop::usable() const { return impl_->window != nullptr; }

bool EventLoop::post(std::function<void()> task, LoopPriority) {
    if (impl_->window == nullptr) return false;
    {
        std::lock_guard lock(impl_->posted_mutex);
        impl_->posted.push_back(std::move(task));
    }
    ::PostMessageW(impl_->window, kPostedMessage, 0, 0);
    return true;
}

LoopSource EventLoop::watch(LoopHandle handle, Readiness, LoopPriority, std::function<void()> on_ready) {
    if (impl_->window == nullptr) return {};
    auto watch = std::make_shared<Watch>();
    watch->window = impl_->window;
    watch->id = impl_->next_id++;
    watch->handle = handle;
    watch->on_ready = std::move(on_ready);
    if (!arm(*watch)) return {};
    const UINT_PTR id = watch->id;
    impl_->watches.emplace(id, std::move(watch));
    return LoopSource(std::make_unique<LoopSource::State>([impl = impl_.get(), id] {
        const auto found = impl->watches.find(id);
        if (found == impl->watches.end()) return;
        disarm(*found->second);
        impl->watches.erase(found);
    }));
}

LoopSource EventLoop::after(std::chrono::milliseconds delay, LoopPriority, std::function<void()> on_due) {
    if (impl_->window == nullptr) return {};
    const UINT_PTR id = impl_->next_id++;
    const auto ms = static_cast<UINT>(std::max<long long>(USER_TIMER_MINIMUM, delay.count()));
    if (::SetTimer(impl_->window, id, ms, nullptr) == 0) return {};
    impl_->timers.emplace(id, std::make_shared<std::function<void()>>(std::move(on_due)));
    return LoopSource(std::make_unique<LoopSource::State>([impl = impl_.get(), id] {
        ::KillTimer(impl->window, id);
        impl->timers.erase(id);
    }));
}

}  // namespace fennic::sys
