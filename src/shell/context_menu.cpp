/*
 * Sorts out an engine's context menu in three steps. An engine's own entry names become MenuEntry
 * values, each value is judged by itself, and a pass over the whole menu then hides separators
 * that have lost their neighbours. The functions keep no state between calls.
 */
#include "shell/context_menu.h"

#include <array>
#include <utility>

namespace fennic::shell {

bool keep_in_context_menu(MenuEntry entry, bool developer_tools) {
    switch (entry) {
        case MenuEntry::Cut:
        case MenuEntry::Copy:
        case MenuEntry::Paste:
        case MenuEntry::PasteAsPlainText:
        case MenuEntry::Delete:
        case MenuEntry::SelectAll:
        case MenuEntry::Undo:
        case MenuEntry::Redo:
        case MenuEntry::Spelling:
        case MenuEntry::InputMethods:
        case MenuEntry::Emoji:
        case MenuEntry::TextStyle:
        case MenuEntry::EditingSubmenu:
        case MenuEntry::Separator:
            return true;
        case MenuEntry::Inspector:
            return developer_tools;
        case MenuEntry::Other:
            return false;
    }
    // Reached only by a value outside the enumeration, which is hidden. The switch has no default,
    // so a compiler can warn when a new enumerator lacks a case.
    return false;
}

std::vector<bool> entries_shown(const std::vector<MenuEntry>& entries, bool developer_tools) {
    std::vector<bool> shown(entries.size(), false);
    // The separator last kept, until an entry follows it; the start counts
    // as one.
    bool after_separator = true;
    // The menu's size stands for no separator waiting, as it is no valid index.
    std::size_t pending = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!keep_in_context_menu(entries[i], developer_tools)) continue;
        if (entries[i] == MenuEntry::Separator) {
            if (after_separator) continue;
            after_separator = true;
            pending = i;
            shown[i] = true;
            continue;
        }
        after_separator = false;
        pending = entries.size();
        shown[i] = true;
    }
    // A separator still pending closes the menu, so it is taken back. Copy, Separator, Other,
    // Separator shows only Copy: index 1 is kept and pending, Other leaves it so, index 3 is
    // skipped, and index 1 is cleared here.
    if (pending < entries.size()) shown[pending] = false;
    return shown;
}

// The match is exact and case-sensitive. An unlisted name becomes Other, which
// keep_in_context_menu hides.
MenuEntry webview2_menu_entry(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, MenuEntry>, 13> kNames{{
        {"cut", MenuEntry::Cut},
        {"copy", MenuEntry::Copy},
        {"paste", MenuEntry::Paste},
        {"pasteAndMatchStyle", MenuEntry::PasteAsPlainText},
        {"delete", MenuEntry::Delete},
        {"selectAll", MenuEntry::SelectAll},
        {"undo", MenuEntry::Undo},
        {"redo", MenuEntry::Redo},
        {"spellCheck", MenuEntry::Spelling},
        {"emoji", MenuEntry::Emoji},
        {"writingDirection", MenuEntry::EditingSubmenu},
        {"inspectElement", MenuEntry::Inspector},
        {"separator", MenuEntry::Separator},
    }};
    for (const auto& [known, entry] : kNames) {
        if (known == name) return entry;
    }
    return MenuEntry::Other;
}

}  // namespace fennic::shell
