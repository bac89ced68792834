#include "shell/gtk/webkit/gtk_context_menu.h"

#include <vector>

#include "shell/context_menu.h"

namespace fennic::shell::gtk {
namespace {

MenuEntry entry_of(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION: return MenuEntry::Separator;
        case WEBKIT_CONTEXT_MENU_ACTION_CUT: return MenuEntry::Cut;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY: return MenuEntry::Copy;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return MenuEntry::Paste;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return MenuEntry::PasteAsPlainText;
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return MenuEntry::Delete;
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return MenuEntry::SelectAll;
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return MenuEntry::Spelling;
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return MenuEntry::InputMethods;
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return MenuEntry::EditingSubmenu;
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return MenuEntry::Emoji;
        case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
        case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
        case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
        case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
        case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return MenuEntry::TextStyle;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return MenuEntry::Inspector;
        default: return MenuEntry::Other;
    }
}

// Removes what is not kept, then the separators left at either end or next
// to another; true when nothing is left.
bool trim(WebKitContextMenu* menu, bool developer_tools) {
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        const MenuEntry kind = entry_of(webkit_context_menu_item_get_stock_action(entry));
        if (!keep_in_context_menu(kind, developer_tools)) dropped.push_back(entry);
    }
    for (auto* entry : dropped) webkit_context_menu_remove(menu, entry);

    dropped.clear();
    bool after_separator = true;  // the start counts as one
    WebKitContextMenuItem* last = nullptr;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        const bool separator = webkit_context_menu_item_is_separator(entry);
        if (separator && after_separator) dropped.push_back(entry);
        else last = entry;
        after_separator = separator;
    }
    if (last != nullptr && webkit_context_menu_item_is_separator(last)) dropped.push_back(last);
    for (auto* entry : dropped) webkit_context_menu_remove(menu, entry);
    return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    // An empty menu is not shown at all.
    return trim(menu, GPOINTER_TO_INT(data) != 0) ? TRUE : FALSE;
}

}  // namespace

void trim_context_menu(WebKitWebView* view, bool developer_tools) {
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), GINT_TO_POINTER(developer_tools ? 1 : 0));
}

}  // namespace fennic::shell::gtk
