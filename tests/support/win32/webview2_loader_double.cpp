// A test double of Microsoft's WebView2 loader, built as a DLL named
// WebView2Loader.dll and placed beside a test program instead of the real
// one. Where no WebView2 runtime exists (Wine), it lets the shell's real
// WebView2 code run: it creates an environment, controllers and views made
// from the SDK's own interfaces, records what the program does to them, and
// raises their events when a test asks (webview2_double.h).
//
// It answers as the runtime does where the shell depends on it: creation
// and script registration complete later, from the thread's message loop,
// never inside the call that started them; strings it hands out are
// allocated with CoTaskMemAlloc for the caller to free. It loads no page and
// runs no script.
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <webview2_not_implemented.h>
#include <webview2_uuids.h>

#include "shell/win32/com_object.h"

using Microsoft::WRL::ComPtr;

namespace {

// The size that WideCharToMultiByte reports for length -1 counts the terminating null, so "é"
// gives 3 and the string holds 2 bytes. A null pointer, an empty text (size 1) and a failed
// conversion (size 0) all come back as an empty string; callers that must tell null from empty
// check the pointer themselves. With no flags set, a lone surrogate turns into U+FFFD, so the
// result is valid UTF-8 and the JSON dump does not throw on it.
std::string utf8(LPCWSTR text) {
    if (text == nullptr) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // Without this check a failed conversion would compute size - 1 from 0 and ask for a huge
    // string.
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Here the length is passed explicitly, so the reported size has no terminator in it and a null
// character inside the text is kept. The empty case returns first because MultiByteToWideChar
// treats a length of 0 as an error.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// A value handed out through the caller's pointer, as the getters do.
template <typename T, typename V>
HRESULT hand_out_value(const V& value, T* out) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}

// A copy the caller frees with CoTaskMemFree, as WebView2 hands out strings.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
    // On a null pointer nothing is allocated, so the caller has nothing to free when this fails.
    if (out == nullptr) return E_POINTER;
    // The terminator is part of the copy: with the 2-byte wchar_t of Windows, "abc" takes (3 + 1)
    // * 2 = 8 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

// What the program did, in order.
nlohmann::json& journal() {
    // A function-local static is built at its first use, so an entry can be recorded at whatever
    // moment the program first reaches the double. It starts as an explicit array because a
    // default json value is null, and an empty journal would then dump as "null" instead of "[]".
    static nlohmann::json entries = nlohmann::json::array();
    return entries;
}

// Appends one entry. Nothing removes entries, so the journal covers the whole time the DLL is
// loaded. A braced list of name and value pairs becomes a JSON object, which is how the callers
// write their entries.
void record(nlohmann::json entry) { journal().push_back(std::move(entry)); }

// Work that the runtime would do later, run when the thread's messages are
// next handled: a message-only window of the double's own.
constexpr UINT kLaterMessage = WM_APP + 77;
// Tasks wait here between later(), which appends, and later_procedure(), which takes from the
// front, so they run in the order they were asked for. There is no lock: the queue counts on both
// running on one thread.
std::deque<std::function<void()>>& later_queue() {
    static std::deque<std::function<void()>> queue;
    return queue;
}

// Runs everything queued, not one task for each message. With two tasks queued and two messages
// posted, the first message runs both and the second finds the queue empty. A task queued by a
// running task is picked up by the same loop.
LRESULT CALLBACK later_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Creating the window already sends it messages, and DefWindowProcW has to answer those or
    // CreateWindowExW fails.
    if (message != kLaterMessage) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    while (!later_queue().empty()) {
        auto task = std::move(later_queue().front());
        // The task leaves the queue before it runs. If it pumps messages itself, this procedure is
        // entered again, and a task still at the front would be run twice.
        later_queue().pop_front();
        task();
    }
    return 0;
}

// Queues a task and posts a message to wake the window, so the task runs after the caller has
// returned to its message loop. A program or test that does not pump messages will not see any
// completion.
HRESULT later(std::function<void()> task) {
    // The window is created once, by the first call, and belongs to the thread of that call: its
    // messages are delivered there alone. A failed creation is remembered too, and each later call
    // then answers E_FAIL.
    static HWND window = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &later_procedure;
        // The class is registered under the DLL's own module, where the window procedure lives,
        // not under the test program that a null module name would give.
        window_class.hInstance = ::GetModuleHandleW(L"WebView2Loader.dll");
        window_class.lpszClassName = L"FennicWebView2DoubleLater";
        ::RegisterClassExW(&window_class);
        // A child of HWND_MESSAGE is not shown and gets no broadcast messages, but it takes posted
        // ones.
        return ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 window_class.hInstance, nullptr);
    }();
    // Tested before the push, so a task that no message could wake is not left in the queue.
    if (window == nullptr) return E_FAIL;
    later_queue().push_back(std::move(task));
    return ::PostMessageW(window, kLaterMessage, 0, 0) ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}

// A COM object implementing one SDK interface; what it does not override
// answers E_NOTIMPL and is recorded.
template <typename Interface>
using Object = fennic::shell::win32::ComObject<Interface, NotImplemented<Interface>>;

// Builds a COM object and gives it to a ComPtr. The constructor arguments are forwarded, so an
// LPCWSTR passed here becomes a std::wstring inside the constructor call and must not be null; the
// exported functions check that first.
template <typename T, typename... Arguments>
ComPtr<T> make(Arguments&&... arguments) {
    ComPtr<T> object;
    // Attach takes the pointer without calling AddRef, so it relies on the new object already
    // counting one reference. That one is what the ComPtr releases in the end.
    object.Attach(new T(std::forward<Arguments>(arguments)...));
    return object;
}

// The handlers added for one event of the view.
template <typename Handler>
class Handlers {
public:
    // The name is kept as a pointer, not copied, so it has to outlive the object; the members
    // below pass string literals.
    explicit Handlers(const char* event) : event_(event) {}
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        // Tokens count up from 1, so 0, the value of a zeroed token, matches no handler. Numbers
        // are not used again after a removal, and since the map is sorted by token, walking it
        // gives the order of adding.
        token->value = ++next_;
        // The ComPtr holds a reference, so the program may release its own pointer to the handler
        // straight after adding it.
        handlers_[token->value] = handler;
        record({{"call", std::string("add_") + event_}});
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        // erase tells how many entries went away, so "known" is false for a token that was not
        // given out or was removed before. The call succeeds either way, and a test can find the
        // mistake in the journal.
        record({{"call", std::string("remove_") + event_}, {"known", handlers_.erase(token.value) == 1}});
        return S_OK;
    }
    // Each handler in the order added; one removed meanwhile is still called,
    // as the runtime does with the list it started with.
    template <typename Sender, typename Args>
    HRESULT raise(Sender* sender, Args* args) {
        // The copy also keeps the loop valid: a handler may remove itself or add another, which
        // changes handlers_ but not the map being walked. One added during the event is first
        // called at the next raise.
        auto handlers = handlers_;
        for (auto& [token, handler] : handlers) handler->Invoke(sender, args);
        // S_FALSE tells that no handler was there, S_OK that at least one was called. The exported
        // functions pass this on, so a caller testing with SUCCEEDED alone cannot tell the two
        // apart. What the handlers themselves returned is not looked at.
        return handlers.empty() ? S_FALSE : S_OK;
    }

private:
    const char* event_;
    std::int64_t next_ = 0;
    std::map<std::int64_t, ComPtr<Handler>> handlers_;
};

// The add_ and remove_ methods of one event, kept in a Handlers member.
#define FENNIC_DOUBLE_EVENT(Event, Handler, member)                                                        \
    HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler, EventRegistrationToken* token) override {      \
        return member.add(handler, token);                                                                 \
    }                                                                                                      \
    HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) override { return member.remove(token); }

// The arguments of one message in either form. When as_string is false the message is taken to be
// JSON text already and is handed out unchanged, without being parsed.
class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring message, bool as_string)
        : source_(std::move(source)), message_(std::move(message)), as_string_(as_string) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return hand_out(source_, source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        if (!as_string_) return hand_out(message_, json);
        // A posted string has to be quoted and escaped to be JSON: the message say "hi" is handed
        // out as "say \"hi\"" with its outer quotes. The json library works in UTF-8, hence the
        // way there and back.
        return hand_out(wide(nlohmann::json(utf8(message_.c_str())).dump()), json);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        // The output is cleared before the form is checked, so after E_INVALIDARG the caller holds
        // null and not an old pointer.
        if (text == nullptr) return E_POINTER;
        *text = nullptr;
        // This failure is how a program learns that the page posted something other than a string,
        // even when the JSON text is itself a quoted string.
        if (!as_string_) return E_INVALIDARG;
        return hand_out(message_, text);
    }

private:
    std::wstring source_;
    std::wstring message_;
    bool as_string_;
};

// Carries one navigation to the handlers and their verdict back. All handlers of a raise share the
// object, so a later one sees and may overwrite what an earlier one put in; the view reads
// cancelled() after the last has returned.
class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationArgs(std::wstring uri, bool user_initiated, UINT64 id)
        : uri_(std::move(uri)), user_initiated_(user_initiated), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_initiated_ ? TRUE : FALSE;
        return S_OK;
    }
    // Each raise stands for a fresh navigation, so a redirect cannot be played through this
    // object.
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
        *redirected = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    bool cancelled() const { return cancel_ != FALSE; }

private:
    std::wstring uri_;
    bool user_initiated_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

// Collects two separate answers, whether the request was marked handled and whether a view was
// supplied for it, because a handler can give one without the other.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::wstring uri, bool user_initiated) : uri_(std::move(uri)), user_initiated_(user_initiated) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_initiated_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
        // The assignment takes a reference, so the supplied view lives as long as these arguments.
        // Putting null withdraws it, and new_window_given() is false again.
        new_window_ = view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override {
        *view = new_window_.Get();
        // A pointer returned through COM carries a reference for the caller. Null is a normal
        // answer here, when no handler supplied a view.
        if (*view != nullptr) (*view)->AddRef();
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }
    bool new_window_given() const { return new_window_ != nullptr; }

private:
    std::wstring uri_;
    bool user_initiated_;
    BOOL handled_ = FALSE;
    ComPtr<ICoreWebView2> new_window_;
};

// The state starts at DEFAULT, so a test can tell a handler that decided nothing from one that
// allowed or denied; putting DEFAULT explicitly looks the same as not deciding.
class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind) : uri_(std::move(uri)), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        return hand_out_value(kind_, kind);
    }
    // Each request is reported as started by the user, so the answer for one that was not cannot
    // be tested with this object.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return hand_out_value(TRUE, user); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
        return hand_out_value(state_, state);
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        state_ = state;
        return S_OK;
    }
    COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// A key as the controller reports it before the page sees it.
class AcceleratorKeyArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        return hand_out_value(kind_, kind);
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return hand_out_value(key_, key); }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return hand_out_value(handled_, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
    BOOL handled_ = FALSE;
};

// Carries the number of the navigation whose content arrives, which a handler can compare with the
// one NavigationStarting gave it.
class ContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(UINT64 id) : id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override {
        *error_page = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }

private:
    UINT64 id_;
};

// Completing sets a flag and starts nothing. The download goes on when the test next calls
// WebView2DoubleTransferDownload, which looks at the flag through DownloadStartingArgs::decided().
class Deferral final : public Object<ICoreWebView2Deferral> {
public:
    HRESULT STDMETHODCALLTYPE Complete() override {
        completed_ = true;
        return S_OK;
    }
    bool completed() const { return completed_; }

private:
    bool completed_ = false;
};

// One download as the runtime runs it: it writes into
// "{result}.crdownload" and renames that to the result when complete.
class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
public:
    explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
    // Same token scheme as Handlers, but without journal entries; a test sees these handlers as
    // the stateHandlers count in the download's outcome.
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) override {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        token->value = ++next_;
        handlers_[token->value] = handler;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
        handlers_.erase(token.value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return hand_out(result_, path); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
        return hand_out_value(state_, state);
    }
    HRESULT STDMETHODCALLTYPE Cancel() override {
        cancelled_ = true;
        // An operation that has ended keeps its state, so cancelling a completed download does not
        // turn it into an interrupted one and raises no second StateChanged. The cancelled_ flag
        // is set in each case and shows as operationCancelled.
        if (state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) end(false);
        return S_OK;
    }

    // transfer() builds its file names from this path, so it has to be set before transfer() is
    // called.
    void set_result(std::wstring path) { result_ = std::move(path); }
    bool cancelled() const { return cancelled_; }
    std::size_t state_handlers() const { return handlers_.size(); }
    COREWEBVIEW2_DOWNLOAD_STATE state() const { return state_; }
    // Writes what arrived into the intermediate file and ends: complete
    // (renamed to the result) or interrupted (left as it is).
    void transfer(const std::string& bytes, bool complete) {
        // The suffix is appended to the whole name: a result of a.txt is written as
        // a.txt.crdownload in the same directory, so the rename stays on one volume.
        const std::wstring intermediate = result_ + L".crdownload";
        // A share mode of 0 keeps others from opening the file while it is written, and CREATE_NEW
        // refuses to write over a file that is already there.
        HANDLE file = ::CreateFileW(intermediate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            ::CloseHandle(file);
        }
        // The handle is closed by now, which the rename needs since the file was opened without
        // sharing. With no flags a file already at the result path is not replaced.
        if (complete) ::MoveFileExW(intermediate.c_str(), result_.c_str(), 0);
        end(complete);
    }

private:
    // Shared end of a transfer and of a cancel. The handlers run inside this call, so they finish
    // before Cancel() or transfer() returns.
    void end(bool complete) {
        // The state changes before the handlers are told, because the event carries no arguments
        // (null is passed) and a handler has to ask get_State for what happened.
        state_ = complete ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        // Walks a copy, so a handler may call remove_StateChanged for itself while it is being
        // invoked.
        auto handlers = handlers_;
        for (auto& [token, handler] : handlers) handler->Invoke(this, nullptr);
    }

    std::wstring uri_;
    std::wstring result_;
    COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    bool cancelled_ = false;
    std::int64_t next_ = 0;
    std::map<std::int64_t, ComPtr<ICoreWebView2StateChangedEventHandler>> handlers_;
};

// Holds what the program decides about a download, during the event or later under a deferral. The
// downloads() map keeps it alive after the event, so both the program's late changes and the
// test's questions reach the same object.
class DownloadStartingArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
public:
    DownloadStartingArgs(ComPtr<DownloadOperation> operation, std::wstring result)
        : operation_(std::move(operation)), result_(std::move(result)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
        if (operation == nullptr) return E_POINTER;
        *operation = operation_.Get();
        (*operation)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return hand_out(result_, path); }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
        if (path == nullptr) return E_INVALIDARG;
        result_ = path;
        // A separate flag, because result_ starts with the path the test proposed. It lets
        // outcome() report null for "left alone" even though a path is there, and report the path
        // when the program set it, be it the same one.
        result_set_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        if (deferral == nullptr) return E_POINTER;
        // The member keeps its own reference beside the caller's, so whether the deferral was
        // completed can still be read after the program has released it.
        deferral_ = make<Deferral>();
        *deferral = deferral_.Get();
        (*deferral)->AddRef();
        return S_OK;
    }

    // What the program decided, once the event and any deferral are over.
    nlohmann::json outcome() const {
        // Taken fresh at each call, so a test can ask before and after the program acts. For a
        // handler that took a deferral and is still waiting, deferred is true and
        // deferralCompleted false. In the latter the null test has to come first.
        return {{"deferred", deferral_ != nullptr},
                {"deferralCompleted", deferral_ != nullptr && deferral_->completed()},
                {"cancel", cancel_ != FALSE},
                {"handled", handled_ != FALSE},
                {"resultFilePath", result_set_ ? nlohmann::json(utf8(result_.c_str())) : nlohmann::json(nullptr)},
                {"stateHandlers", operation_->state_handlers()},
                {"operationCancelled", operation_->cancelled()}};
    }
    // The runtime goes on once the event is over and its deferral complete.
    bool decided() const { return deferral_ == nullptr || deferral_->completed(); }
    DownloadOperation& operation() { return *operation_.Get(); }
    const std::wstring& result() const { return result_; }
    // The event's own Cancel value. Cancelling through the download operation is kept apart, as
    // operationCancelled in the outcome.
    bool cancelled() const { return cancel_ != FALSE; }

private:
    ComPtr<DownloadOperation> operation_;
    std::wstring result_;
    bool result_set_ = false;
    BOOL cancel_ = FALSE;
    BOOL handled_ = FALSE;
    ComPtr<Deferral> deferral_;
};

// The downloads raised so far, by number.
std::map<int, ComPtr<DownloadStartingArgs>>& downloads() {
    // Entries are not erased. That keeps size() + 1 a free number for the next download, and keeps
    // the arguments and their operation alive for later calls by number.
    static std::map<int, ComPtr<DownloadStartingArgs>> started;
    return started;
}

// One entry of the runtime's own context menu: its unlocalised name (the
// English label in lower camel case) and whether it is a separator.
class ContextMenuItem final : public Object<ICoreWebView2ContextMenuItem> {
public:
    ContextMenuItem(std::wstring name, bool separator) : name_(std::move(name)), separator_(separator) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return hand_out(name_, name); }
    HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* label) override { return hand_out(name_, label); }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override {
        return hand_out_value(
            separator_ ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND, kind);
    }
    const std::wstring& name() const { return name_; }

private:
    std::wstring name_;
    bool separator_;
};

// A live list: the handler edits this very object, and names() then reads what is left.
class ContextMenuItems final : public Object<ICoreWebView2ContextMenuItemCollection> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        return hand_out_value(static_cast<UINT32>(items_.size()), count);
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) override {
        if (item == nullptr) return E_POINTER;
        // The index is unsigned, so this one comparison covers every bad value, and for an empty
        // menu it refuses 0 as well.
        if (index >= items_.size()) return E_INVALIDARG;
        *item = items_[index].Get();
        (*item)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
        if (index >= items_.size()) return E_INVALIDARG;
        // The entries behind the removed one move up. In back, separator, print, removing index 0
        // puts the separator at 0, so a loop that removes while counting upwards has to stay at
        // the same index or run from the end.
        items_.erase(items_.begin() + index);
        return S_OK;
    }
    void append(ComPtr<ContextMenuItem> item) { items_.push_back(std::move(item)); }
    // The names left, a separator as "separator".
    nlohmann::json names() const {
        auto out = nlohmann::json::array();
        for (const auto& item : items_) out.push_back(utf8(item->name().c_str()));
        return out;
    }

private:
    std::vector<ComPtr<ContextMenuItem>> items_;
};

// Hands out the collection itself and not a copy, which is how a handler's removals reach
// outcome().
class ContextMenuArgs final : public Object<ICoreWebView2ContextMenuRequestedEventArgs> {
public:
    explicit ContextMenuArgs(ComPtr<ContextMenuItems> items) : items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
        if (items == nullptr) return E_POINTER;
        *items = items_.Get();
        (*items)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return hand_out_value(handled_, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    // What the runtime would do once the event is over: show the items left,
    // unless a handler took the menu over (then nothing is shown).
    nlohmann::json outcome() const { return {{"handled", handled_ != FALSE}, {"items", items_->names()}}; }

private:
    ComPtr<ContextMenuItems> items_;
    BOOL handled_ = FALSE;
};

// The view's settings: the program may turn the browser's keys and the
// developer tools off, which is recorded; every other setting is the
// runtime's default.
class Settings final : public fennic::shell::win32::ComObject<ICoreWebView2Settings3,
                                                              NotImplemented<ICoreWebView2Settings3>> {
public:
    // ICoreWebView2Settings3 derives from the two older interfaces by single inheritance, so one
    // pointer serves all three. They are named here, and every other request goes on to the base
    // class.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (riid == __uuidof(ICoreWebView2Settings) || riid == __uuidof(ICoreWebView2Settings2)) {
            *out = static_cast<ICoreWebView2Settings3*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* enabled) override {
        return hand_out_value(accelerator_keys_, enabled);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) override {
        // Recorded as a JSON boolean, so that any nonzero BOOL reads as true in the journal.
        record({{"call", "put_AreBrowserAcceleratorKeysEnabled"}, {"value", enabled != FALSE}});
        accelerator_keys_ = enabled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) override {
        return hand_out_value(dev_tools_, enabled);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
        record({{"call", "put_AreDevToolsEnabled"}, {"value", enabled != FALSE}});
        dev_tools_ = enabled;
        return S_OK;
    }

private:
    // Both start as TRUE, so a test sees FALSE from the getters after the program has turned the
    // setting off.
    BOOL accelerator_keys_ = TRUE;
    BOOL dev_tools_ = TRUE;
};

class View;
View* current_view = nullptr;  // the view created last, while it lives

// The web view itself. The program's calls are recorded and at most change a field, and no call
// raises an event by itself: events come from the raise_ methods, which the exported functions
// reach through current_view. All runs on one thread, without locks.
class View final : public Object<ICoreWebView2_11> {
public:
    View() { current_view = this; }
    ~View() override {
        // With views A and then B, destroying A must leave B current, hence the comparison. When B
        // goes first the pointer becomes null and does not fall back to A. The pointer holds no
        // reference, so without this reset the exported functions would use a destroyed view.
        if (current_view == this) current_view = nullptr;
    }

    // The view answers for each interface of its line, as the runtime's does.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // Each of these interfaces derives from the one before it, so the pointer to the newest is
        // valid for all of them, and a request for IUnknown gives the same address whichever
        // interface it is made through. A newer interface, if one is added to the base, has to be
        // added to this list too.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ICoreWebView2) || riid == __uuidof(ICoreWebView2_2) ||
            riid == __uuidof(ICoreWebView2_3) || riid == __uuidof(ICoreWebView2_4) || riid == __uuidof(ICoreWebView2_5) ||
            riid == __uuidof(ICoreWebView2_6) || riid == __uuidof(ICoreWebView2_7) || riid == __uuidof(ICoreWebView2_8) ||
            riid == __uuidof(ICoreWebView2_9) || riid == __uuidof(ICoreWebView2_10) ||
            riid == __uuidof(ICoreWebView2_11)) {
            *out = static_cast<ICoreWebView2_11*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return hand_out(source_, uri); }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        if (settings == nullptr) return E_POINTER;
        record({{"call", "get_Settings"}});
        *settings = settings_.Get();
        (*settings)->AddRef();
        return S_OK;
    }
    // Takes the address as the current source at once and loads nothing. NavigationStarting does
    // not follow by itself; a test that wants it calls WebView2DoubleRaiseNavigationStarting.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (uri == nullptr) return E_INVALIDARG;
        record({{"call", "Navigate"}, {"uri", utf8(uri)}});
        source_ = uri;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (script == nullptr) return E_INVALIDARG;
        // The number goes up with each registration on this view, so the first handler receives
        // "script-1" and the next "script-2".
        const std::wstring id = L"script-" + std::to_wstring(++scripts_);
        record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", utf8(script)}});
        // The handler is only borrowed for the length of this call, so the ComPtr takes a
        // reference that the queued task then carries. The task does not capture the view, which
        // may be gone when it runs.
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> completed(handler);
        // A handler is optional here: the script is still in the journal, but no "completed" entry
        // follows.
        if (!completed) return S_OK;
        return later([completed, id] {
            record({{"call", "AddScriptToExecuteOnDocumentCreated completed"}});
            completed->Invoke(S_OK, id.c_str());
        });
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
        if (message == nullptr) return E_INVALIDARG;
        record({{"call", "PostWebMessageAsString"}, {"message", utf8(message)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        record({{"call", "PostWebMessageAsJson"}, {"json", utf8(json)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
        record({{"call", "ExecuteScript"}, {"script", utf8(script)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        record({{"call", "OpenDevToolsWindow"}});
        return S_OK;
    }

    // For each event the macro writes the add_ and remove_ methods over the named member. It ends
    // in a function body, so no semicolon follows.
    FENNIC_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messages_)
    FENNIC_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_)
    FENNIC_DOUBLE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_)
    FENNIC_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_)
    FENNIC_DOUBLE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permissions_)
    FENNIC_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
    FENNIC_DOUBLE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting_)
    FENNIC_DOUBLE_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, context_menu_)

    // What a test raises.
    HRESULT raise_context_menu_requested(ContextMenuArgs* args) { return context_menu_.raise(this, args); }
    HRESULT raise_web_message(LPCWSTR source, LPCWSTR message, bool as_string) {
        // The arguments live until the raise is over, and longer if a handler took its own
        // reference.
        auto args = make<WebMessageArgs>(source, message, as_string);
        return messages_.raise(this, args.Get());
    }
    HRESULT raise_navigation_starting(LPCWSTR uri, bool user_initiated, bool frame, bool* cancelled) {
        // One counter numbers page and frame navigations together: after a page navigation with 1,
        // a frame navigation gets 2. The number is used up even when no handler is there or the
        // navigation is cancelled.
        auto args = make<NavigationArgs>(uri, user_initiated, ++navigations_);
        // A frame navigation reaches just the FrameNavigationStarting handlers and any other just
        // the NavigationStarting ones. The answer is read after raise() returns, so a cancel that
        // comes later has no effect.
        const HRESULT raised = (frame ? frame_navigation_ : navigation_).raise(this, args.Get());
        *cancelled = args->cancelled();
        return raised;
    }
    HRESULT raise_new_window_requested(LPCWSTR uri, bool user_initiated, bool* handled, bool* new_window_given) {
        auto args = make<NewWindowArgs>(uri, user_initiated);
        const HRESULT raised = new_window_.raise(this, args.Get());
        *handled = args->handled();
        *new_window_given = args->new_window_given();
        return raised;
    }
    HRESULT raise_permission_requested(LPCWSTR uri, COREWEBVIEW2_PERMISSION_KIND kind,
                                       COREWEBVIEW2_PERMISSION_STATE* state) {
        auto args = make<PermissionArgs>(uri, kind);
        const HRESULT raised = permissions_.raise(this, args.Get());
        *state = args->state();
        return raised;
    }
    HRESULT raise_content_loading() {
        // Uses the number of the navigation raised last, frame ones included, without advancing
        // it, so that it matches what the NavigationStarting handler saw. Before any raise it is
        // 0.
        auto args = make<ContentLoadingArgs>(navigations_);
        return content_loading_.raise(this, args.Get());
    }
    // Changes what get_Source answers and nothing else: no journal entry and no event.
    void set_source(LPCWSTR uri) { source_ = uri; }
    HRESULT raise_download_starting(DownloadStartingArgs* args) { return download_starting_.raise(this, args); }

private:
    // What get_Source answers until Navigate or set_source changes it.
    std::wstring source_ = L"about:blank";
    ComPtr<Settings> settings_ = make<Settings>();
    int scripts_ = 0;
    UINT64 navigations_ = 0;
    // The string here names the journal entries (add_WebMessageReceived), while the macro above
    // names the methods. Nothing ties the two together, so a renamed or new event has to be
    // changed in both places.
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_{"WebMessageReceived"};
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_{"NavigationStarting"};
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_{"FrameNavigationStarting"};
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_{"NewWindowRequested"};
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_{"ContentLoading"};
    Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_{"DownloadStarting"};
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permissions_{"PermissionRequested"};
    Handlers<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_{"ContextMenuRequested"};
};

class Controller;
Controller* current_controller = nullptr;  // the controller created last, while it lives

// Owns the view and the key events, which belong to the controller and not to the view. The view
// is created with it and can outlive it if the program holds a reference of its own.
class Controller final : public Object<ICoreWebView2Controller> {
public:
    Controller() : view_(make<View>()) { current_controller = this; }
    ~Controller() override {
        // Same rule as for the view: only the controller that is current clears the pointer, so an
        // older one going away does not disturb a newer one.
        if (current_controller == this) current_controller = nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        if (view == nullptr) return E_POINTER;
        // After Close the view is no longer handed out, so a program that asks too late gets a
        // failure. Pointers it already holds stay usable.
        if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        *view = view_.Get();
        (*view)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        // The four numbers are edges in the order left, top, right, bottom, not a width and
        // height: a 300 by 200 area at (10, 20) is recorded as [10, 20, 310, 220].
        record({{"call", "put_Bounds"},
                {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
        return S_OK;
    }
    // Overridden to succeed without a trace; left to the base it would answer E_NOTIMPL and add an
    // entry at each call.
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        record({{"call", "Close"}});
        closed_ = true;
        return S_OK;
    }
    FENNIC_DOUBLE_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler, accelerator_keys_)

    // What a test raises.
    HRESULT raise_accelerator_key_pressed(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, bool* handled) {
        auto args = make<AcceleratorKeyArgs>(kind, key);
        const HRESULT raised = accelerator_keys_.raise(static_cast<ICoreWebView2Controller*>(this), args.Get());
        *handled = args->handled();
        return raised;
    }

private:
    ComPtr<View> view_;
    bool closed_ = false;
    Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_keys_{"AcceleratorKeyPressed"};
};

// Started by the loader's entry point and the source of controllers. It keeps no list of them, so
// their lifetime is in the hands of the program.
class Environment final : public Object<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        if (handler == nullptr) return E_POINTER;
        // Whether the parent is a window is recorded instead of the handle itself, whose value
        // differs from run to run. A parent that is not a window does not make the creation fail.
        record({{"call", "CreateCoreWebView2Controller"}, {"parentIsWindow", ::IsWindow(parent) != FALSE}});
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completed(handler);
        return later([completed] {
            // The controller and its view come into being here, in the queued task, so until the
            // message loop has run the exported raise functions answer E_UNEXPECTED. The local
            // pointer is released when the task ends: a handler that wants to keep the controller
            // must take its own reference, or both objects are destroyed at once.
            auto controller = make<Controller>();
            // Recorded before the handler runs, so that the calls the handler makes stand after
            // the completion in the journal.
            record({{"call", "CreateCoreWebView2Controller completed"}});
            completed->Invoke(S_OK, controller.Get());
        });
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        return hand_out(L"0.0.0.0-double", version);
    }
};

}  // namespace

// Stands outside the unnamed namespace so that code elsewhere can call it by name. The entry
// carries the method's name, so a test that fails on a missing method can see which one was
// wanted.
HRESULT webview2_double_not_implemented(const char* method) {
    record({{"call", method}, {"notImplemented", true}});
    return E_NOTIMPL;
}

// The loader's own entry points.

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* environmentOptions,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (handler == nullptr) return E_POINTER;
    // A folder that was not given is recorded as null and an empty one as "", which utf8() alone
    // would make equal. For the options only their presence is kept.
    record({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
            {"browserExecutableFolder", browserExecutableFolder ? nlohmann::json(utf8(browserExecutableFolder)) : nullptr},
            {"userDataFolder", userDataFolder ? nlohmann::json(utf8(userDataFolder)) : nullptr},
            {"options", environmentOptions != nullptr}});
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completed(handler);
    // The environment is created when the message loop runs the task and released at its end, so
    // the handler has to take a reference to keep it.
    return later([completed] {
        auto environment = make<Environment>();
        record({{"call", "CreateCoreWebView2EnvironmentWithOptions completed"}});
        completed->Invoke(S_OK, environment.Get());
    });
}

// Gives the same version as the environment does, without a journal entry, so a program that first
// asks whether a runtime is there goes on to create one. The folder argument plays no part.
STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo) {
    return hand_out(L"0.0.0.0-double", versionInfo);
}

// What a test calls.

extern "C" char* WINAPI WebView2DoubleJournal() {
    const std::string text = journal().dump();
    auto* copy = static_cast<char*>(::CoTaskMemAlloc(text.size() + 1));
    // The size plus one copies the terminator too. When the allocation fails the caller gets null.
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The checks shared by the raise functions: E_UNEXPECTED when nothing is there to raise on,
// E_POINTER for a null argument, and otherwise S_OK or S_FALSE from Handlers::raise. The null
// checks matter because the strings become std::wstring further in.
extern "C" HRESULT WINAPI WebView2DoubleRaiseWebMessage(LPCWSTR source, LPCWSTR message, BOOL as_string) {
    if (current_view == nullptr) return E_UNEXPECTED;
    if (source == nullptr || message == nullptr) return E_POINTER;
    return current_view->raise_web_message(source, message, as_string != FALSE);
}

extern "C" HRESULT WINAPI WebView2DoubleRaiseNavigationStarting(LPCWSTR uri, BOOL user_initiated, BOOL frame,
                                                               BOOL* cancelled) {
    if (current_view == nullptr) return E_UNEXPECTED;
    if (uri == nullptr || cancelled == nullptr) return E_POINTER;
    // The view answers in bool and the export in BOOL, hence the local. The output is written also
    // when no handler was there, as FALSE; it stays untouched when a check above fails.
    bool cancel = false;
    const HRESULT raised = current_view->raise_navigation_starting(uri, user_initiated != FALSE, frame != FALSE, &cancel);
    *cancelled = cancel ? TRUE : FALSE;
    return raised;
}

extern "C" HRESULT WINAPI WebView2DoubleRaiseNewWindowRequested(LPCWSTR uri, BOOL user_initiated, BOOL* handled,
                                                               BOOL* new_window_given) {
    if (current_view == nullptr) return E_UNEXPECTED;
    if (uri == nullptr || handled == nullptr || new_window_given == nullptr) return E_POINTER;
    bool was_handled = false;
    bool given = false;
    const HRESULT raised = current_view->raise_new_window_requested(uri, user_initiated != FALSE, &was_handled, &given);
    *handled = was_handled ? TRUE : FALSE;
    *new_window_given = given ? TRUE : FALSE;
    return raised;
}

extern "C" HRESULT WINAPI WebView2DoubleRaisePermissionRequested(LPCWSTR uri, int kind, int* state) {
    if (current_view == nullptr) return E_UNEXPECTED;
    if (uri == nullptr || state == nullptr) return E_POINTER;
    // The export carries kind and state as plain int, so the test's side needs no WebView2 header;
    // the casts do not check that the number is a known kind.
    COREWEBVIEW2_PERMISSION_STATE answer = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    const HRESULT raised =
        current_view->raise_permission_requested(uri, static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind), &answer);
    *state = static_cast<int>(answer);
    return raised;
}

extern "C" HRESULT WINAPI WebView2DoubleRaiseAcceleratorKeyPressed(int kind, UINT virtual_key, BOOL* handled) {
    // Keys go to the controller, so this looks at current_controller, where the other raise
    // functions look at current_view.
    if (current_controller == nullptr) return E_UNEXPECTED;
    if (handled == nullptr) return E_POINTER;
    bool was_handled = false;
    const HRESULT raised = current_controller->raise_accelerator_key_pressed(
        static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(kind), virtual_key, &was_handled);
    *handled = was_handled ? TRUE : FALSE;
    return raised;
}

extern "C" HRESULT WINAPI WebView2DoubleRaiseContextMenuRequested(const char* items, char** outcome) {
    if (current_view == nullptr) return E_UNEXPECTED;
    if (items == nullptr || outcome == nullptr) return E_POINTER;
    *outcome = nullptr;
    // With the last argument false a malformed text gives a discarded value instead of an
    // exception, which must not leave a C function. That value is not an array, so the next line
    // refuses it.
    const auto names = nlohmann::json::parse(items, nullptr, false);
    if (!names.is_array()) return E_INVALIDARG;
    auto menu = make<ContextMenuItems>();
    for (const auto& name : names) {
        // Leaves before any handler is called, so a bad entry anywhere in the list means that the
        // event does not happen; the outcome stays null.
        if (!name.is_string()) return E_INVALIDARG;
        const std::string text = name.get<std::string>();
        // Exactly "separator" makes a separator. It keeps that name, which is how it shows again
        // in the outcome.
        menu->append(make<ContextMenuItem>(wide(text), text == "separator"));
    }
    // The arguments share the menu with the local pointer. For ["back","separator","print"] and a
    // handler that removes index 0, the outcome is
    // {"handled":false,"items":["separator","print"]}.
    auto args = make<ContextMenuArgs>(menu);
    const HRESULT raised = current_view->raise_context_menu_requested(args.Get());
    // Built also when no handler was there (S_FALSE), with all items left, so the caller has a
    // string to free in that case too.
    const std::string text = args->outcome().dump();
    *outcome = static_cast<char*>(::CoTaskMemAlloc(text.size() + 1));
    if (*outcome != nullptr) std::memcpy(*outcome, text.c_str(), text.size() + 1);
    return raised;
}

extern "C" HRESULT WINAPI WebView2DoubleRaiseContentLoading() {
    if (current_view == nullptr) return E_UNEXPECTED;
    return current_view->raise_content_loading();
}

extern "C" HRESULT WINAPI WebView2DoubleSetSource(LPCWSTR uri) {
    if (current_view == nullptr) return E_UNEXPECTED;
    if (uri == nullptr) return E_POINTER;
    current_view->set_source(uri);
    return S_OK;
}

extern "C" HRESULT WINAPI WebView2DoubleRaiseDownloadStarting(LPCWSTR uri, LPCWSTR result_file_path, int* id) {
    if (current_view == nullptr) return E_UNEXPECTED;
    if (uri == nullptr || result_file_path == nullptr || id == nullptr) return E_POINTER;
    auto args = make<DownloadStartingArgs>(make<DownloadOperation>(uri), result_file_path);
    *id = static_cast<int>(downloads().size()) + 1;
    // Stored before the event is raised, so the number is valid while the handlers run and after
    // them. It is used up even if no handler was there: the first raise gives 1 and the next 2.
    downloads()[*id] = args;
    return current_view->raise_download_starting(args.Get());
}

extern "C" char* WINAPI WebView2DoubleDownloadOutcome(int id) {
    const auto found = downloads().find(id);
    // An unknown number gives null, as a failed allocation does.
    if (found == downloads().end()) return nullptr;
    const std::string text = found->second->outcome().dump();
    auto* copy = static_cast<char*>(::CoTaskMemAlloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Plays the rest of a download after the event. It answers E_INVALIDARG for an unknown number and
// E_UNEXPECTED while a deferral is open or when the event was cancelled, and in both cases touches
// no file.
extern "C" HRESULT WINAPI WebView2DoubleTransferDownload(int id, const char* bytes, BOOL complete) {
    const auto found = downloads().find(id);
    if (found == downloads().end()) return E_INVALIDARG;
    DownloadStartingArgs& args = *found->second.Get();
    // As the runtime: nothing moves before the program has decided, and a
    // cancelled download transfers nothing.
    if (!args.decided() || args.cancelled()) return E_UNEXPECTED;
    // The path is taken over now and not when the event was raised, because the program may set it
    // late, under its deferral. If it set none, this is the path the test proposed.
    args.operation().set_result(args.result());
    // The bytes come as a C string, so the content ends at its first null character; a null
    // pointer stands for an empty file.
    args.operation().transfer(bytes != nullptr ? bytes : "", complete != FALSE);
    return S_OK;
}
