// The main window under Wine takes back the size, place and maximised state
// it was left in: real Win32 windows (without web views), a real file in a
// folder of the test's own, and the system's own monitors.
#include "app/single_instance.h"
#include "shell/win32/win32_application.h"
#include "shell/win32/win32_window.h"
#include "shell/window_geometry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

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
    return settings;
}

// What the window shows, in the rule's coordinates: the outer frame's
// top-left corner and the client area's size of its normal (restored)
// rectangle, in logical pixels; and whether it is maximised.
struct Seen {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool zoomed = false;
};

int dpi_of(HWND window) {
    const UINT dpi = ::GetDpiForWindow(window);
    return dpi != 0 ? static_cast<int>(dpi) : USER_DEFAULT_SCREEN_DPI;
}
int logical(int physical, int dpi) { return ::MulDiv(physical, USER_DEFAULT_SCREEN_DPI, dpi); }
int physical(int logical, int dpi) { return ::MulDiv(logical, dpi, USER_DEFAULT_SCREEN_DPI); }

RECT margins_of(HWND window, int dpi) {
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)), static_cast<UINT>(dpi));
    return frame;
}

Seen seen(HWND window) {
    const int dpi = dpi_of(window);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ::GetWindowPlacement(window, &placement);
    const RECT& normal = placement.rcNormalPosition;  // the test display has no task bar
    const RECT margins = margins_of(window, dpi);
    return Seen{logical(normal.left, dpi), logical(normal.top, dpi),
                logical(normal.right - normal.left - (margins.right - margins.left), dpi),
                logical(normal.bottom - normal.top - (margins.bottom - margins.top), dpi), ::IsZoomed(window) != FALSE};
}

// Moves the window's frame to (x, y) with a client area of width by height,
// all logical, as a user dragging its edges would.
void move_window(HWND window, int x, int y, int width, int height) {
    const int dpi = dpi_of(window);
    const RECT margins = margins_of(window, dpi);
    ::SetWindowPos(window, nullptr, physical(x, dpi), physical(y, dpi),
                   physical(width, dpi) + (margins.right - margins.left),
                   physical(height, dpi) + (margins.bottom - margins.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

enum class Leave { UserCloses, ProgramExits };

// Opens the main window remembering in `file`, lets `act` see and handle it
// once the loop runs, then ends the run the way `leave` says.
void open_main_window(const std::filesystem::path& file, const std::function<void(App&, HWND)>& act,
                      Leave leave = Leave::UserCloses) {
    Builder builder;
    builder.setup = [&](App& app) -> Result<void> {
        WindowSpec spec;
        spec.label = "main";
        spec.url = "http://127.0.0.1:5003/";
        spec.title = "Fennic";
        spec.width = 1400;
        spec.height = 900;
        spec.geometry_file = file;
        if (auto created = app.create_window(spec); !created) return created;
        HWND window = static_cast<Win32ShellWindow*>(app.get_window("main"))->hwnd();
        app.post_to_main([&app, &act, window, leave] {
            act(app, window);
            if (leave == Leave::UserCloses) {
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            } else {
                app.request_exit(0);
            }
        });
        return {};
    };
    Win32Options options;
    options.web_views = false;
    Win32Application application(std::move(builder), main_settings(), std::move(options));
    ASSERT_TRUE(application.initialise().ok());
    EXPECT_EQ(application.run([](App&, RunEvent) {}), 0);
}

// The primary monitor's work area, logical.
ScreenArea primary_work_area(int dpi) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& work = info.rcWork;
    return ScreenArea{logical(work.left, dpi), logical(work.top, dpi), logical(work.right - work.left, dpi),
                      logical(work.bottom - work.top, dpi)};
}

TEST(Win32WindowMemory, TheWindowOpensAsTheFileSaysAndWritesItBackOnClosing) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        // Nothing: where the system puts it.
        std::optional<POINT> position;
        bool centred;
        int width;
        int height;
        bool zoomed;
    };
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt, false, 1400, 900, false},
        {"a garbled file", std::string(R"({"x":130,"y":90,"width":)"), std::nullopt, false, 1400, 900, false},
        {"a remembered window", std::string(R"({"x":130,"y":90,"width":1000,"height":700,"maximized":false})"),
         POINT{130, 90}, false, 1000, 700, false},
        {"a window off every monitor",
         std::string(R"({"x":-6000,"y":-5000,"width":1000,"height":700,"maximized":false})"), std::nullopt, true,
         1000, 700, false},
        {"a maximised window", std::string(R"({"x":130,"y":90,"width":1000,"height":700,"maximized":true})"),
         POINT{130, 90}, false, 1000, 700, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        const auto file = folder / "window-state.json";
        if (c.file) test::write_file(file, *c.file);
        Seen opened;
        int dpi = USER_DEFAULT_SCREEN_DPI;
        open_main_window(file, [&](App&, HWND window) {
            opened = seen(window);
            dpi = dpi_of(window);
            RECT client{};
            ::GetClientRect(window, &client);
            if (!c.zoomed) {
                EXPECT_EQ(client.right - client.left, physical(c.width, dpi));
                EXPECT_EQ(client.bottom - client.top, physical(c.height, dpi));
            }
        });
        EXPECT_EQ(opened.width, c.width);
        EXPECT_EQ(opened.height, c.height);
        EXPECT_EQ(opened.zoomed, c.zoomed);
        if (c.position) {
            EXPECT_EQ(opened.x, c.position->x);
            EXPECT_EQ(opened.y, c.position->y);
        }
        if (c.centred) {
            const ScreenArea primary = primary_work_area(dpi);
            EXPECT_EQ(opened.x, primary.x + (primary.width - c.width) / 2);
            EXPECT_EQ(opened.y, primary.y + (primary.height - c.height) / 2);
        }

        // Left as it opened, it opens there again next time.
        const auto written = load_window_geometry(file);
        ASSERT_TRUE(written.has_value()) << "nothing readable was written: " << test::read_file(file);
        EXPECT_EQ(written->x, opened.x);
        EXPECT_EQ(written->y, opened.y);
        EXPECT_EQ(written->width, c.width);
        EXPECT_EQ(written->height, c.height);
        EXPECT_EQ(written->maximized, c.zoomed);
    }
}

// Moved, resized and maybe maximised by the user, then closed by the user or
// ended by the program: the next window opens where this one was.
TEST(Win32WindowMemory, WhereTheUserLeavesTheWindowIsWhereItOpensNextTime) {
    struct Case {
        const char* name;
        Leave leave;
        bool maximise;
    };
    const Case cases[] = {
        {"closed by the user", Leave::UserCloses, false},
        {"ended by the program", Leave::ProgramExits, false},
        {"maximised, then closed", Leave::UserCloses, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        const auto file = folder / "window-state.json";
        open_main_window(
            file,
            [&](App&, HWND window) {
                move_window(window, 150, 110, 1100, 720);
                if (c.maximise) ::ShowWindow(window, SW_MAXIMIZE);
                EXPECT_EQ(::IsZoomed(window) != FALSE, c.maximise);
            },
            c.leave);

        const auto written = load_window_geometry(file);
        ASSERT_TRUE(written.has_value()) << "nothing readable was written";
        EXPECT_EQ(written->x, 150);
        EXPECT_EQ(written->y, 110);
        EXPECT_EQ(written->width, 1100);
        EXPECT_EQ(written->height, 720);
        EXPECT_EQ(written->maximized, c.maximise);

        Seen reopened;
        open_main_window(file, [&](App&, HWND window) { reopened = seen(window); });
        EXPECT_EQ(reopened.x, 150);
        EXPECT_EQ(reopened.y, 110);
        EXPECT_EQ(reopened.width, 1100);
        EXPECT_EQ(reopened.height, 720);
        EXPECT_EQ(reopened.zoomed, c.maximise);
    }
}

// A window that opened maximised, as it was left, and was then minimised by
// the user: a second launch brings it back maximised and in front, and what
// it writes on closing is still the maximised window over its normal
// rectangle.
TEST(Win32WindowMemory, ASecondLaunchBringsBackTheRestoredWindowAsItWas) {
    test::TempDir folder;
    // The hand-over's line goes to the startup log in the temporary folder.
    test::ScopedEnv tmp("TMP", folder.path().string().c_str());
    const auto file = folder / "window-state.json";
    test::write_file(file, R"({"x":130,"y":90,"width":1000,"height":700,"maximized":true})");
    bool minimised = false;
    bool iconic = true;
    bool zoomed = false;
    bool in_front = false;
    open_main_window(file, [&](App& program, HWND window) {
        ::ShowWindow(window, SW_MINIMIZE);
        minimised = ::IsIconic(window) != FALSE;
        app::on_second_instance(program, {"C:\\Fennic\\fennic.exe"}, "C:\\");
        iconic = ::IsIconic(window) != FALSE;
        zoomed = ::IsZoomed(window) != FALSE;
        in_front = ::GetForegroundWindow() == window;
    });
    ASSERT_TRUE(minimised);
    EXPECT_FALSE(iconic);
    EXPECT_TRUE(zoomed);
    EXPECT_TRUE(in_front);
    const auto written = load_window_geometry(file);
    ASSERT_TRUE(written.has_value()) << test::read_file(file);
    EXPECT_TRUE(written->maximized);
    EXPECT_EQ(written->x, 130);
    EXPECT_EQ(written->y, 90);
    EXPECT_EQ(written->width, 1000);
    EXPECT_EQ(written->height, 700);
}

}  // namespace
}  // namespace fennic::shell::win32
