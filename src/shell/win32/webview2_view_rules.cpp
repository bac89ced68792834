#include "shell/win32/webview2_view_rules.h"

#include <string>
#include <vector>

#include "shell/context_menu.h"
#include "shell/permissions.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/hresult_text.h"
#include "sys/win32/wide_text.h"

namespace fennic::shell::win32 {
namespace {

using Microsoft::WRL::ComPtr;

MenuEntry entry_of(ICoreWebView2ContextMenuItem* item) {
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (SUCCEEDED(item->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
        return MenuEntry::Separator;
    }
    LPWSTR name = nullptr;
    if (FAILED(item->get_Name(&name)) || name == nullptr) return MenuEntry::Other;
    const std::string text = sys::win32::to_utf8(name);
    ::CoTaskMemFree(name);
    return webview2_menu_entry(text);
}

// Removes what does not show; true when nothing is left.
bool trim(ICoreWebView2ContextMenuItemCollection* items, bool developer_tools) {
    UINT32 count = 0;
    if (FAILED(items->get_Count(&count))) return false;
    std::vector<MenuEntry> kinds;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<ICoreWebView2ContextMenuItem> item;
        kinds.push_back(SUCCEEDED(items->GetValueAtIndex(i, &item)) && item ? entry_of(item.Get()) : MenuEntry::Other);
    }
    const std::vector<bool> shown = entries_shown(kinds, developer_tools);
    // From the end, so that the indexes still to come stay where they were.
    for (UINT32 i = count; i-- > 0;) {
        if (!shown[i]) items->RemoveValueAtIndex(i);
    }
    return SUCCEEDED(items->get_Count(&count)) && count == 0;
}

PermissionKind kind_of(COREWEBVIEW2_PERMISSION_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return PermissionKind::Notifications;
        case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return PermissionKind::Geolocation;
        case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return PermissionKind::Camera;
        case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return PermissionKind::Microphone;
        default: return PermissionKind::Other;
    }
}

}  // namespace

Result<std::unique_ptr<ViewRules>> ViewRules::attach(ICoreWebView2Controller* controller, ICoreWebView2* view,
                                                     const std::optional<Origin>& home, bool developer_tools) {
    std::unique_ptr<ViewRules> rules(new ViewRules(controller, view, home, developer_tools));
    ViewRules* self = rules.get();

    // The runtime names the requesting frame's address; an answer given here
    // is final, so the runtime shows no prompt of its own.
    HRESULT hr = view->add_PermissionRequested(
        make_handler<ICoreWebView2PermissionRequestedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
                LPWSTR uri = nullptr;
                std::string requester;
                if (SUCCEEDED(args->get_Uri(&uri)) && uri != nullptr) {
                    requester = sys::win32::to_utf8(uri);
                    ::CoTaskMemFree(uri);
                }
                const bool allowed = SUCCEEDED(args->get_PermissionKind(&kind)) &&
                                     allow_permission(kind_of(kind), requester, self->home_);
                args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
                return S_OK;
            })
            .Get(),
        &self->permission_);
    if (FAILED(hr)) return make_error("the permission requests could not be answered: " + hresult_text(hr));
    self->permission_added_ = true;

    ComPtr<ICoreWebView2Settings> settings;
    hr = view->get_Settings(&settings);
    if (FAILED(hr) || !settings) {
        return make_error("the web view's settings could not be read: " + hresult_text(FAILED(hr) ? hr : E_POINTER));
    }
    // Without them the page keeps its own keys and the editing ones (copy,
    // paste, undo); gone are reload, back and forward, find, print and the
    // like, which would make the window a browser.
    ComPtr<ICoreWebView2Settings3> keys;
    if (FAILED(settings.As(&keys))) return make_error("this WebView2 runtime cannot turn off the browser's keys");
    hr = keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    if (FAILED(hr)) return make_error("the browser's keys could not be turned off: " + hresult_text(hr));
    // The runtime has them on unless told otherwise.
    hr = settings->put_AreDevToolsEnabled(developer_tools ? TRUE : FALSE);
    if (FAILED(hr)) return make_error("the developer tools could not be set: " + hresult_text(hr));
    // With the browser's keys off, F12 is the shell's to answer; a window
    // without the tools listens to no key at all.
    if (developer_tools) {
        hr = controller->add_AcceleratorKeyPressed(
            make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                [self](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
                    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
                    UINT key = 0;
                    if (FAILED(args->get_KeyEventKind(&kind)) || kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                        FAILED(args->get_VirtualKey(&key)) || key != VK_F12) {
                        return S_OK;
                    }
                    if (SUCCEEDED(self->view_->OpenDevToolsWindow())) args->put_Handled(TRUE);
                    return S_OK;
                })
                .Get(),
            &self->keys_);
        if (FAILED(hr)) return make_error("F12 could not be given to the developer tools: " + hresult_text(hr));
        self->keys_added_ = true;
    }

    // Runtimes before the context-menu event show their whole menu; the keys
    // are off all the same.
    if (SUCCEEDED(view->QueryInterface(IID_PPV_ARGS(&rules->menu_view_)))) {
        hr = rules->menu_view_->add_ContextMenuRequested(
            make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
                [developer_tools](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
                    ComPtr<ICoreWebView2ContextMenuItemCollection> items;
                    if (FAILED(args->get_MenuItems(&items)) || !items) return S_OK;
                    // An empty menu is not shown at all.
                    if (trim(items.Get(), developer_tools)) args->put_Handled(TRUE);
                    return S_OK;
                })
                .Get(),
            &rules->context_menu_);
        if (FAILED(hr)) {
            rules->menu_view_.Reset();
            return make_error("the context menu could not be trimmed: " + hresult_text(hr));
        }
    }
    return rules;
}

ViewRules::~ViewRules() {
    if (keys_added_) controller_->remove_AcceleratorKeyPressed(keys_);
    if (menu_view_) menu_view_->remove_ContextMenuRequested(context_menu_);
    if (permission_added_) view_->remove_PermissionRequested(permission_);
}

}  // namespace fennic::shell::win32
