// Windows single-instance guard: a named mutex tells whether an instance runs
// (held by the running instance's main thread; the system abandons it when
// that process dies, however it dies), and the running instance's hidden
// hand-over window takes WM_COPYDATA from later launches.
//
// Who may hand over: the mutex name has no namespace prefix, so it lives in
// the objects of this logon session; FindWindowW sees only windows of this
// desktop; and UIPI keeps a process of lower integrity (a sandboxed one) from
// sending WM_COPYDATA to the window at all. A sender cannot be identified
// further from the message itself. A later launch, for its part, hands over
// only to a window whose process runs as its own user.
#include "sys/single_instance.h"

#include <windows.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "sys/win32/handover_window.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"
#include "sys/win32/window_owner.h"

namespace fennic::sys {
namespace {

using Clock = std::chrono::steady_clock;
using win32::HandOverWindow;

constexpr auto kRetryPause = std::chrono::milliseconds(20);

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() {
        if (handle_ != nullptr) ::CloseHandle(handle_);
    }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle& operator=(UniqueHandle&&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

class WindowGuard final : public InstanceGuard {
public:
    WindowGuard(UniqueHandle mutex, std::unique_ptr<HandOverWindow> window)
        : mutex_(std::move(mutex)), window_(std::move(window)) {}

    // On the thread that claimed: the window belongs to it and so does the
    // mutex. The window goes first, so that a launch that finds it can still
    // count on the instance behind it.
    ~WindowGuard() override {
        window_.reset();
        ::ReleaseMutex(mutex_.get());
    }

private:
    UniqueHandle mutex_;
    std::unique_ptr<HandOverWindow> window_;
};

// The first hand-over window of the running instance that belongs to this
// user; windows of the same names made by other users' programs are passed by.
HWND find_instance_window(const std::wstring& window_class, const std::wstring& title) {
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, window_class.c_str(), title.c_str())) != nullptr) {
        if (win32::window_of_same_user(window)) return window;
    }
    return nullptr;
}

// Windows lets only the process that has the foreground (this launch, just
// started by the user) hand it on; the running instance brings its window
// to the front when it takes the hand-over, and without this permission it
// would merely flash in the taskbar.
void allow_owner_to_come_forward(HWND window) {
    DWORD owner = 0;
    if (::GetWindowThreadProcessId(window, &owner) != 0 && owner != 0) ::AllowSetForegroundWindow(owner);
}

// Takes the mutex when its holder has let go of it (or died holding it).
bool take_mutex(HANDLE mutex) {
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

UINT milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<UINT>(std::clamp<long long>(left, 1, 0x7FFFFFFF));
}

std::string unanswered(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string text = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "the running instance did not answer the hand-over within " + text;
}

enum class HandOverOutcome { HandedOver, MutexTaken };

// While another instance holds the mutex, sends the message to its window and
// waits for the answer until the deadline; takes the mutex when its holder
// has let go of it. An error when an instance runs but did not take it.
Result<HandOverOutcome> hand_over_or_take_mutex(HANDLE mutex, const InstanceClaimRequest& request) {
    const std::wstring window_class = win32::to_wide(request.names.window_class);
    const std::wstring title = win32::to_wide(request.names.window_title);
    std::string handover = request.handover;
    COPYDATASTRUCT copy{};
    copy.dwData = kHandOverTag;
    copy.cbData = static_cast<DWORD>(handover.size());
    copy.lpData = handover.data();
    const auto deadline = Clock::now() + request.answer_limit;

    while (true) {
        // The running instance makes its window a moment after it takes the
        // mutex, so a window that is not there yet is looked for again.
        if (HWND window = find_instance_window(window_class, title); window != nullptr) {
            allow_owner_to_come_forward(window);
            DWORD_PTR answer = FALSE;
            ::SetLastError(ERROR_SUCCESS);
            const LRESULT sent = ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                                                       SMTO_NORMAL | SMTO_ERRORONEXIT, milliseconds_left(deadline),
                                                       &answer);
            if (sent != 0) {
                if (answer == FALSE) return make_error("the running instance refused the hand-over");
                return HandOverOutcome::HandedOver;
            }
            const DWORD error = ::GetLastError();
            if (error == ERROR_TIMEOUT || Clock::now() >= deadline) return make_error(unanswered(request.answer_limit));
            // A window that is still there refused the message itself (UIPI
            // answers a sender of lower integrity that way); one that has
            // gone took its instance with it, and this launch looks again.
            if (error != ERROR_SUCCESS && ::IsWindow(window))
                return make_error("the running instance did not take the hand-over: " +
                                  win32::system_error_text(error));
        }
        if (take_mutex(mutex)) return HandOverOutcome::MutexTaken;
        if (Clock::now() >= deadline) return make_error(unanswered(request.answer_limit));
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace

Result<InstanceClaim> claim_single_instance(InstanceClaimRequest request) {
    const std::wstring mutex_name = win32::to_wide(request.names.mutex);
    ::SetLastError(ERROR_SUCCESS);
    UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, mutex_name.c_str()));
    // The name taken by another kind of object, or by a mutex this user may
    // not open: run as an ordinary instance rather than not at all.
    if (mutex.get() == nullptr) return InstanceClaim{};
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (existed) {
        FENNIC_TRY(outcome, hand_over_or_take_mutex(mutex.get(), request));
        if (*outcome == HandOverOutcome::HandedOver) return InstanceClaim{ClaimOutcome::HandedOver, nullptr};
    }
    auto window = HandOverWindow::create(request.names, std::move(request.on_handover));
    if (!window) {
        // Holding the mutex without a window would make every later launch
        // wait in vain; carry on without a guard instead.
        ::ReleaseMutex(mutex.get());
        return InstanceClaim{};
    }
    return InstanceClaim{ClaimOutcome::Running, std::make_unique<WindowGuard>(std::move(mutex), std::move(*window))};
}

Result<bool> hand_over_to_running_instance(const InstanceClaimRequest& request) {
    const std::wstring mutex_name = win32::to_wide(request.names.mutex);
    ::SetLastError(ERROR_SUCCESS);
    // Opened, not owned: a mutex made here goes again with its handle.
    UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    if (mutex.get() == nullptr || ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    FENNIC_TRY(outcome, hand_over_or_take_mutex(mutex.get(), request));
    if (*outcome == HandOverOutcome::HandedOver) return true;
    ::ReleaseMutex(mutex.get());
    return false;
}

}  // namespace fennic::sys
