#include "shell/win32/win32_application.h"

#include <objbase.h>

#include <algorithm>
#include <utility>

#include "sys/paths.h"
#include "sys/startup_trace.h"
#include "sys/win32/system_error.h"
#include "sys/win32/wide_text.h"
#include "shell/win32/hresult_text.h"

namespace fennic::shell::win32 {

Win32Application::Win32Application(Builder builder, ShellSettings settings, Win32Options options)
    : ShellCore(std::move(builder), std::move(settings)), options_(std::move(options)) {}

// A watch of the loop on the process handle; it only queues `on_end` for
// the loop's tasks. The handle is one of this watch's own, so the record
// that holds the child keeps its exit code.
struct Win32Application::ProcessWatch {
    HANDLE process = nullptr;
    sys::LoopSource ended;

    ~ProcessWatch() {
        ended.reset();
        if (process != nullptr) ::CloseHandle(process);
    }
};

Result<void> Win32Application::watch_process(sys::ProcessId pid, std::function<void()> on_end) {
    if (!loop_) return make_error("Failed to watch process " + std::to_string(pid) + ": the shell has no loop");
    auto watch = std::make_unique<ProcessWatch>();
    watch->process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (watch->process == nullptr) {
        return make_error("Failed to watch process " + std::to_string(pid) + ": " + sys::win32::system_error_text(::GetLastError()));
    }
    ProcessWatch* raw = watch.get();
    watch->ended = loop_->watch(raw->process, sys::Readiness::Readable, sys::LoopPriority::Own,
                                [this, raw, on_end = std::move(on_end)] {
                                    raw->ended.reset();  // a process ends once
                                    post_to_main(on_end);
                                });
    if (!watch->ended.active()) {
        return make_error("Failed to watch process " + std::to_string(pid) + ": " + sys::win32::system_error_text(::GetLastError()));
    }
    process_watches_.push_back(std::move(watch));
    return {};
}

Win32Application::~Win32Application() {
    process_watches_.clear();
    close_windows();
    environment_.reset();
    loop_.reset();
    if (com_initialised_) ::CoUninitialize();
}

Result<void> Win32Application::initialise() {
    FENNIC_CHECK(build_extensions());
    if (ended_with()) return {};

    // Sizes are asked for in logical pixels and scaled per display by the
    // shell itself, so the system must not stretch the windows' bitmaps.
    if (!::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) ::SetProcessDPIAware();

    // WebView2 wants a single-threaded apartment on the thread of its views.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(com)) {
        com_initialised_ = true;
    } else if (com != RPC_E_CHANGED_MODE) {
        return make_error("COM could not be initialised: " + hresult_text(com));
    }

    loop_ = std::make_unique<sys::EventLoop>();
    if (!loop_->usable()) {
        return make_error("the shell's message window could not be created: " +
                          sys::win32::system_error_text(::GetLastError()));
    }
    sys::trace_startup("toolkit-initialised");

    return create_bridge();
}

int Win32Application::run(RunEventHandler on_event) {
    if (ended_with()) return *ended_with();
    set_run_event_handler(std::move(on_event));
    // Posted before the loop starts: the setup hook is its first event, and
    // tasks queued meanwhile wait for it.
    loop_->post([this] { run_setup(); });
    MSG message;
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) {
            end_without_exit_events(1);
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return exit_code();
}

void Win32Application::run_setup() {
    if (builder_.setup) {
        auto result = builder_.setup(*this);
        if (!result) {
            // A failed setup ends the loop at once, without exit events.
            end_without_exit_events(1);
            ::PostQuitMessage(1);
            return;
        }
    }
    setup_pending_ = false;
    ring();
}

void Win32Application::ring() {
    if (loop_) loop_->post([this] { run_tasks(); });
}

void Win32Application::run_tasks() {
    while (holding_ == 0 && !setup_pending_) {
        std::function<void()> task;
        {
            std::lock_guard lock(tasks_mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

bool Win32Application::post_to_main(std::function<void()> task) {
    if (!loop_) return false;
    {
        std::lock_guard lock(tasks_mutex_);
        tasks_.push_back(std::move(task));
    }
    ring();
    return true;
}

bool Win32Application::pump_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
    ++holding_;
    std::optional<int> quit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left, 0x7fffffff)),
                                      QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (!done() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = static_cast<int>(message.wParam);
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (quit) break;
    }
    --holding_;
    // The loop's own end is left for the loop.
    if (quit) ::PostQuitMessage(*quit);
    const bool finished = done();
    if (holding_ == 0 && !setup_pending_) {
        std::lock_guard lock(tasks_mutex_);
        if (!tasks_.empty()) ring();
    }
    return finished;
}

WebView2Environment& Win32Application::environment() {
    if (!environment_) {
        // The web view's own data (storage, cache) lives in the application's
        // local-data folder, so purging that folder purges it too.
        auto data_dir = app_local_data_dir();
        std::optional<std::filesystem::path> folder;
        if (data_dir) folder = *data_dir / "webview2";
        environment_ = std::make_unique<WebView2Environment>(std::move(folder));
    }
    return *environment_;
}

void Win32Application::wait_until(std::chrono::steady_clock::time_point until) {
    // The environment's browser processes start while the caller waits.
    if (options_.web_views) environment().begin();
    pump_until([] { return false; }, until);
}

Result<void> Win32Application::create_window(const WindowSpec& description) {
    FENNIC_CHECK(check_new_window(description));
    const std::optional<Origin>& home = description.home_origin;
    auto created = Win32ShellWindow::create(description, [this](Win32ShellWindow& window) { window_destroyed(window); });
    if (!created) return make_error(created.error());
    auto window = std::move(*created);

    if (options_.web_views) {
        const Pump pump = [this](const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
            return pump_until(done, until);
        };
        FENNIC_TRY(view, environment().create_view(window->hwnd(), pump));
        ICoreWebView2* core = view->view.Get();
        ICoreWebView2Controller* controller = view->controller.Get();
        window->set_view(std::move(*view));
        // The bridge is in place before the first document starts.
        if (options_.bind_view) {
            FENNIC_TRY(binding, options_.bind_view(*this, bridge(), controller, core, description.label, home,
                                                         description.developer_tools));
            window->set_binding(std::move(*binding));
        }
        const std::wstring url = sys::win32::to_wide(description.url);
        if (const HRESULT navigated = core->Navigate(url.c_str()); FAILED(navigated)) {
            return make_error("the page could not be loaded: " + hresult_text(navigated));
        }
    }
    ::ShowWindow(window->hwnd(), window->first_show_command());
    ::UpdateWindow(window->hwnd());
    add_window(description.label, std::move(window));
    return {};
}

void Win32Application::window_destroyed(Win32ShellWindow& window) {
    if (remove_window(window)) begin_exit(0, false);
}

void Win32Application::close_windows() {
    // Taken out of the map first, so that the map is never read while a
    // window in it is being destroyed (each goes quietly, without a call
    // back).
    auto closing = std::move(windows());
    windows().clear();
    closing.clear();
}

void Win32Application::begin_exit(int code, bool restart) {
    if (!begin_exit_events(code, restart)) return;
    close_windows();
    ::PostQuitMessage(code);
}

void Win32Application::request_exit(int code) {
    // Deferred to the loop: the caller may be a command running inside a
    // callback of the very web view that the exit destroys.
    post_to_main([this, code] { begin_exit(code, false); });
}

Result<void> Win32Application::request_restart() {
    // The new process is started by the caller of run() once the loop has
    // ended, the exit events have run and the application is gone.
    post_to_main([this] { begin_exit(0, true); });
    return {};
}

}  // namespace fennic::shell::win32
