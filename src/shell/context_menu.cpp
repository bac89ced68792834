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
    return false;
}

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
