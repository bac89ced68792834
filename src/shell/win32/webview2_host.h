#pragma once
// WebView2's environment and the web view of one window. Both are created
// asynchronously: WebView2 answers through the thread's message loop, so the
// caller pumps messages until the answer has come (Pump).
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace fennic::shell::win32 {

using Microsoft::WRL::ComPtr;

// Handles the thread's messages until `done` gives true or the time is up;
// gives `done`'s last answer.
using Pump = std::function<bool(const std::function<bool()>& done, std::chrono::steady_clock::time_point until)>;

struct WebView2View {
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
};

// The environment of every web view of the program: one browser process
// tree whose data lives in the user data folder.
class WebView2Environment {
public:
    // How long the creation of the environment or of a view may take.
    static constexpr std::chrono::seconds kCreationLimit{60};

    explicit WebView2Environment(std::optional<std::filesystem::path> user_data_folder)
        : user_data_folder_(std::move(user_data_folder)) {}

    // Starts creating the environment, once; the answer comes while the
    // thread's messages are handled.
    void begin();
    // The environment, once it has come (pumping until then).
    Result<ICoreWebView2Environment*> get(const Pump& pump);

    // A web view filling the client area of `parent`.
    Result<WebView2View> create_view(HWND parent, const Pump& pump);

private:
    struct State {
        bool done = false;
        HRESULT result = S_OK;
        ComPtr<ICoreWebView2Environment> environment;
    };

    std::optional<std::filesystem::path> user_data_folder_;
    std::shared_ptr<State> state_;
};

}  // namespace fennic::shell::win32
