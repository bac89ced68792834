/*
 * Creates the WebView2 environment once and then a controller and view for each window that asks.
 * Both steps are asynchronous: a completion handler fills a shared record, and the caller pumps
 * the thread's messages until that record is done or 60 seconds have passed. Creating a view first
 * obtains the environment, so calling begin early only shortens that wait.
 */
#include "shell/win32/webview2_host.h"

#include "shell/win32/com_handler.h"
#include "shell/win32/hresult_text.h"

namespace fennic::shell::win32 {

void WebView2Environment::begin() {
    // The state is kept after a failure too, so later calls report the same error rather than
    // trying again.
    if (state_) return;
    // The completion handler may outlive this object (a view that is still
    // being created when the application goes): it shares only the state.
    state_ = std::make_shared<State>();
    auto state = state_;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [state](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            // Success with a null pointer becomes E_POINTER, so a later check of the result alone
            // is enough before the environment is used.
            state->result = SUCCEEDED(result) && environment == nullptr ? E_POINTER : result;
            state->environment = environment;
            state->done = true;
            return S_OK;
        });
    // Kept in a named variable because the pointer passed below must stay valid during the call;
    // with no folder, null leaves the choice to WebView2.
    const std::wstring folder = user_data_folder_ ? user_data_folder_->wstring() : std::wstring();
    const HRESULT started = ::CreateCoreWebView2EnvironmentWithOptions(
        nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, handler.Get());
    // Without a runtime the loader fails here at once, without calling the
    // handler.
    if (FAILED(started) && !state_->done) {
        state_->result = started;
        state_->done = true;
    }
}

// The pointer is borrowed: the shared state keeps the reference. After a timeout, a later call
// waits again for the same creation.
Result<ICoreWebView2Environment*> WebView2Environment::get(const Pump& pump) {
    begin();
    auto state = state_;
    if (!state->done) pump([state] { return state->done; }, std::chrono::steady_clock::now() + kCreationLimit);
    if (!state->done) {
        return make_error("the WebView2 environment was not ready within " + std::to_string(kCreationLimit.count()) +
                          " seconds");
    }
    if (FAILED(state->result)) {
        return make_error("the WebView2 environment could not be created: " + hresult_text(state->result));
    }
    return state->environment.Get();
}

Result<WebView2View> WebView2Environment::create_view(HWND parent, const Pump& pump) {
    FENNIC_TRY(environment, get(pump));

    struct Created {
        bool done = false;
        HRESULT result = S_OK;
        ComPtr<ICoreWebView2Controller> controller;
    };
    // Shared with the handler, which may still run after a timeout has made this function return.
    auto created = std::make_shared<Created>();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [created](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
            created->result = SUCCEEDED(result) && controller == nullptr ? E_POINTER : result;
            created->controller = controller;
            created->done = true;
            return S_OK;
        });
    const HRESULT started = (*environment)->CreateCoreWebView2Controller(parent, handler.Get());
    if (FAILED(started)) return make_error("the web view could not be created: " + hresult_text(started));
    // Messages are pumped here, so other handlers of this thread can run before the view exists.
    if (!created->done) pump([created] { return created->done; }, std::chrono::steady_clock::now() + kCreationLimit);
    if (!created->done) {
        return make_error("the web view was not ready within " + std::to_string(kCreationLimit.count()) + " seconds");
    }
    if (FAILED(created->result)) return make_error("the web view could not be created: " + hresult_text(created->result));

    WebView2View view;
    view.controller = created->controller;
    if (const HRESULT got = view.controller->get_CoreWebView2(view.view.ReleaseAndGetAddressOf()); FAILED(got) || !view.view) {
        // Closes the controller explicitly, since the caller gets only the error and could not
        // close it.
        view.controller->Close();
        return make_error("the web view could not be created: " + hresult_text(FAILED(got) ? got : E_POINTER));
    }
    RECT bounds{};
    ::GetClientRect(parent, &bounds);
    // Fits the view to the parent's present client area; this function does not follow later size
    // changes.
    view.controller->put_Bounds(bounds);
    return view;
}

}  // namespace fennic::shell::win32
