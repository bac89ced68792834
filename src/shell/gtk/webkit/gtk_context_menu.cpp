/*
 * Each time the web view is about to open its context menu, a signal handler edits that menu in
 * place. Every item is first translated into the shell's own MenuEntry kind, and entries_shown
 * then judges the whole list at once. The developer tools choice is fixed when the handler is
 * connected.
 */
#include "shell/gtk/webkit/gtk_context_menu.h"

#include <vector>

#include "shell/context_menu.h"

namespace fennic::shell::gtk {
namespace {

// Separators are tested first because they carry no stock action and would otherwise end up as
// Other, like every action not listed here.
MenuEntry entry_of(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) return MenuEntry::Separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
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

// Removes what does not show; true when nothing is left.
bool trim(WebKitContextMenu* menu, bool developer_tools) {
    // Items are copied out before any removal, since removing one changes the list that the menu
    // lends out. Both vectors share one index.
    std::vector<WebKitContextMenuItem*> items;
    std::vector<MenuEntry> kinds;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        items.push_back(entry);
        kinds.push_back(entry_of(entry));
    }
    // The answer must hold one flag per entry, in the same order: flags {true, false, false} keep
    // items[0] alone, and the menu still appears.
    const std::vector<bool> shown = entries_shown(kinds, developer_tools);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!shown[i]) webkit_context_menu_remove(menu, items[i]);
    }
    return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    // An empty menu is not shown at all.
    return trim(menu, GPOINTER_TO_INT(data) != 0) ? TRUE : FALSE;
}

}  // namespace

void trim_context_menu(WebKitWebView* view, bool developer_tools) {
    // The flag travels inside the pointer value itself, so there is nothing to free when the view
    // goes.
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), GINT_TO_POINTER(developer_tools ? 1 : 0));
}

}  // namespace fennic::shell::gtk
