#pragma once
// Which entries of a web view's own context menu a window of the program
// keeps. The window is an application, not a browser: it offers the editing
// that text fields need and none of a browser's navigation (Back, Forward,
// Stop, Reload), which could take the window off its page or reload it from
// a server that is no longer the program's.
#include <string_view>
#include <vector>

namespace fennic::shell {

// A context-menu entry by what it does, whatever the engine calls it.
enum class MenuEntry {
    Cut,
    Copy,
    Paste,
    PasteAsPlainText,
    Delete,
    SelectAll,
    Undo,
    Redo,
    // A suggested spelling, "no guesses", ignore, learn, and the spelling
    // and grammar options.
    Spelling,
    InputMethods,
    Emoji,
    // Bold, italic, underline, outline and the font sub-menu of rich-text
    // fields.
    TextStyle,
    // The entry that opens a sub-menu of editing entries (the Unicode
    // control characters, the writing direction).
    EditingSubmenu,
    // "Inspect Element": opens the engine's developer tools.
    Inspector,
    Separator,
    // Anything else: navigation, links, images, media, downloads, printing,
    // and entries an engine adds later.
    Other,
};

// Whether the window's context menu shows the entry; the inspector's only
// in a window with its developer tools.
bool keep_in_context_menu(MenuEntry entry, bool developer_tools = false);

// Which of a menu's entries show, in the menu's order: those that
// keep_in_context_menu keeps, less the separators that would then stand at
// either end or next to another. All false: nothing is left to show, and the
// menu is not shown at all.
std::vector<bool> entries_shown(const std::vector<MenuEntry>& entries, bool developer_tools = false);

// WebView2 names its entries with their English label in lower camel case
// ("cut", "selectAll", "spellCheck"); unknown names are Other.
MenuEntry webview2_menu_entry(std::string_view name);

}  // namespace fennic::shell
