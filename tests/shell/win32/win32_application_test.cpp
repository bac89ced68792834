// The Windows window shell's loop under Wine: the setup hook as the loop's
// first event, work posted from other threads, waits that leave that work
// alone, the run events and exit codes, and a WebView2 window that cannot be
// created because no runtime is installed. Windows are real Win32 windows;
// where the loop is tested they hold no web view, since Wine has no WebView2
// runtime.
#include "shell/win32/win32_application.h"
#include "shell/win32/win32_window.h"

#include <windows.h>
#include <WebView2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fennic::shell::win32 {
namespace {

ShellSettings main_settings() {
    ShellSettings settings;
    settings.product_name = "Fennic";
    settings.version = "0.3.1";
    settings.identifier = "com.fennic.moxtel";
    settings.capability.identifier = "main-capability";
    settings.capability.windows = {"main"};
    settings.capability.local = true;
    settings.capability.remote_urls = {"http://localhost:*", "http://127.0.0.1:*"};
    // The shell's own sets: these shells have no extensions.
    settings.capability.permissions = {"core:default"};
    return settings;
}

WindowSpec main_window() {
    WindowSpec window;
    window.label = "main";
    window.url = "http://127.0.0.1:5003/";
    window.title = "Fennic";
    window.width = 1400;
    window.height = 900;
    window.resizable = true;
    window.home_origin = Origin{"http", "127.0.0.1", 5003};
    return window;
}

const char* event_name(RunEvent event) { return event == RunEvent::ExitRequested ? "exit-requested" : "exit"; }

// A shell whose setup hook is `setup`, and the record of what happened in
// its loop, in order.
struct Shell {
    // The hook is stored here and called only once run() is under way, which is why the tests can
    // pass a lambda that refers to the very Shell being constructed. Web views are off unless
    // asked for, so windows can open without a runtime.
    explicit Shell(SetupHook setup, bool web_views = false) {
        Builder builder;
        builder.setup = std::move(setup);
        Win32Options options;
        options.web_views = web_views;
        app = std::make_unique<Win32Application>(std::move(builder), main_settings(), std::move(options));
    }
    // The run events go into the same log that the tests' hooks and posted work write to, so one
    // vector gives the order of everything. The callback holds this, so the Shell must stay where
    // it is while the loop runs.
    int run() {
        return app->run([this](App&, RunEvent event) { log.push_back(event_name(event)); });
    }
    std::unique_ptr<Win32Application> app;
    std::vector<std::string> log;
};

TEST(Win32Loop, SetupIsTheFirstEventAndWorkFromOtherThreadsFollowsIt) {
    Shell shell([&shell](App& app) -> Result<void> {
        shell.log.push_back("setup");
        std::thread other([&app, &shell] {
            app.post_to_main([&shell, &app] {
                shell.log.push_back("from another thread");
                app.request_exit(7);
            });
        });
        // Joining here means the work is posted while the hook is still running, and after the
        // early thread's work, so the expected order is fixed.
        other.join();
        return {};
    });
    ASSERT_TRUE(shell.app->initialise().ok());
    // Queued before the loop runs, from another thread: it still waits for
    // the setup hook.
    std::thread early([&shell] { shell.app->post_to_main([&shell] { shell.log.push_back("queued before the loop"); }); });
    early.join();

    EXPECT_EQ(shell.run(), 7);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"setup", "queued before the loop", "from another thread",
                                                   "exit-requested", "exit"}));
}

TEST(Win32Loop, AFailedSetupEndsTheLoopWithStatusOneAndNoExitEvents) {
    Shell shell([&shell](App& app) -> Result<void> {
        // Posted before the hook fails, and must not run: the log stays empty only if neither this
        // work nor a run event reaches it.
        app.post_to_main([&shell] { shell.log.push_back("queued work"); });
        return make_error("the server did not start");
    });
    ASSERT_TRUE(shell.app->initialise().ok());
    EXPECT_EQ(shell.run(), 1);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // log.
    EXPECT_TRUE(shell.log.empty()) << shell.log.front();
}

TEST(Win32Loop, WaitingLeavesQueuedWorkForTheLoop) {
    Shell shell([&shell](App& app) -> Result<void> {
        std::thread other([&app, &shell] { app.post_to_main([&shell] { shell.log.push_back("posted"); }); });
        // The work is already queued when the wait starts. A wait that ran it would log posted
        // before waited, and a wait cut short by it would come back before the deadline and fail
        // the time check.
        other.join();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        app.wait_until(until);
        EXPECT_GE(std::chrono::steady_clock::now(), until);
        shell.log.push_back("waited");
        app.request_exit(0);
        return {};
    });
    ASSERT_TRUE(shell.app->initialise().ok());
    EXPECT_EQ(shell.run(), 0);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"waited", "posted", "exit-requested", "exit"}));
}

// The main window as create_window makes it, and the roads out of the loop
// while it is open: the user closes it, the program asks to exit, or the
// user's session ends.
TEST(Win32Loop, TheWindowHasItsLogicalSizeAndEveryRoadOutRaisesTheRunEvents) {
    struct Road {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture and get the app and window
        // as arguments.
        void (*leave)(App& app, HWND window);
        int status;
    };
    const Road roads[] = {
        {"the user closes the window", [](App&, HWND window) { ::PostMessageW(window, WM_CLOSE, 0, 0); }, 0},
        {"the program asks to exit", [](App& app, HWND) { app.request_exit(5); }, 5},
        {"the session ends", [](App&, HWND window) { ::PostMessageW(window, WM_ENDSESSION, TRUE, 0); }, 0},
    };
    for (const auto& road : roads) {
        HWND window = nullptr;
        Shell shell([&](App& app) -> Result<void> {
            auto created = app.create_window(main_window());
            if (!created) return created;
            Window* main = app.get_window("main");
            EXPECT_NE(main, nullptr);
            if (main == nullptr) return make_error("no main window");
            window = static_cast<win32::Win32ShellWindow*>(main)->hwnd();
            EXPECT_FALSE(app.create_window(main_window()).ok()) << "a second window labelled main";
            // Leaving is posted, not done in the hook, so that the loop is past setup with the
            // window open when it happens. The references stay valid because road and window are
            // declared outside the hook.
            app.post_to_main([&app, &road, &window] { road.leave(app, window); });
            return {};
        });
        ASSERT_TRUE(shell.app->initialise().ok()) << road.name;
        EXPECT_EQ(shell.run(), road.status) << road.name;
        EXPECT_EQ(shell.log, (std::vector<std::string>{"exit-requested", "exit"})) << road.name;
        // Without this, a hook that never stored the handle would pass the next check, as IsWindow
        // is false for null.
        ASSERT_NE(window, nullptr) << road.name;
        EXPECT_FALSE(::IsWindow(window)) << road.name << ": the window outlived the loop";
        EXPECT_EQ(shell.app->get_window("main"), nullptr) << road.name;
    }
}

TEST(Win32Window, TheClientAreaIsTheLogicalSizeAtTheWindowsScale) {
    Shell shell([&shell](App& app) -> Result<void> {
        auto created = app.create_window(main_window());
        if (!created) return created;
        HWND window = static_cast<win32::Win32ShellWindow*>(app.get_window("main"))->hwnd();
        // GetDpiForWindow gives 0 on failure, and the default of 96 then means no scaling. At 144
        // dpi the expected client area is 1400 * 144 / 96 = 2100 by 900 * 144 / 96 = 1350 pixels.
        const UINT dpi = ::GetDpiForWindow(window) != 0 ? ::GetDpiForWindow(window) : USER_DEFAULT_SCREEN_DPI;
        RECT client{};
        ::GetClientRect(window, &client);
        EXPECT_EQ(client.right - client.left, ::MulDiv(1400, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI));
        EXPECT_EQ(client.bottom - client.top, ::MulDiv(900, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI));
        wchar_t title[64] = {};
        ::GetWindowTextW(window, title, 64);
        EXPECT_EQ(std::wstring(title), L"Fennic");
        EXPECT_TRUE(::IsWindowVisible(window));
        EXPECT_NE(::GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0) << "the window is resizable";
        shell.log.push_back("checked");
        app.request_exit(0);
        return {};
    });
    ASSERT_TRUE(shell.app->initialise().ok());
    EXPECT_EQ(shell.run(), 0);
    EXPECT_EQ(shell.log.front(), "checked");
}

TEST(Win32WebView, AWindowWithoutTheRuntimeFailsWithTheLoadersError) {
    LPWSTR version = nullptr;
    // With a runtime present the window could be created and there would be no loader error to
    // check, so the test is skipped.
    if (SUCCEEDED(::GetAvailableCoreWebView2BrowserVersionString(nullptr, &version)) && version != nullptr) {
        ::CoTaskMemFree(version);
        GTEST_SKIP() << "a WebView2 runtime is installed here";
    }
    std::string error;
    Shell shell(
        [&error](App& app) -> Result<void> {
            auto created = app.create_window(main_window());
            if (created) return {};
            error = created.error();
            // Nothing of the failed window is left behind.
            EXPECT_EQ(app.get_window("main"), nullptr);
            // Passing the error on ends the loop with status 1 and without run events, as for any
            // failed hook.
            return make_error(error);
        },
        true);
    ASSERT_TRUE(shell.app->initialise().ok());
    EXPECT_EQ(shell.run(), 1);
    EXPECT_TRUE(shell.log.empty());
    const std::string prefix = "the WebView2 environment could not be created: ";
    const std::string suffix = " (HRESULT 0x80070002)";
    // Requires some text between the two parts, whose wording is not checked, and stops the test
    // before error.size() - suffix.size() could wrap below zero. The code 0x80070002 is
    // ERROR_FILE_NOT_FOUND as an HRESULT.
    ASSERT_GT(error.size(), prefix.size() + suffix.size()) << error;
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_EQ(error.substr(error.size() - suffix.size()), suffix) << error;
}

}  // namespace
}  // namespace fennic::shell::win32
