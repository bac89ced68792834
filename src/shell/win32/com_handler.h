#pragma once
// COM handler objects for WebView2's callbacks, made from a C++ function.
// Every handler interface of the SDK has one method, Invoke, with two
// arguments; its argument types are read from the interface itself.
#include <windows.h>
#include <WebView2.h>
#include <wrl/client.h>

#include <functional>
#include <utility>

#include <webview2_uuids.h>

#include "shell/win32/com_object.h"

namespace fennic::shell::win32 {

using Microsoft::WRL::ComPtr;

template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

template <typename Interface, typename First, typename Second>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(First, Second)> final
    : public ComObject<Interface> {
public:
    using Function = std::function<HRESULT(First, Second)>;

    explicit Handler(Function function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
        return function_ ? function_(first, second) : S_OK;
    }

private:
    Function function_;
};

// A handler object holding `function`; the caller's reference is the one
// the pointer owns.
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(Function function) {
    ComPtr<Interface> handler;
    handler.Attach(new Handler<Interface>(typename Handler<Interface>::Function(std::move(function))));
    return handler;
}

}  // namespace fennic::shell::win32
