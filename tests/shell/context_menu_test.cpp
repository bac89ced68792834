// The window's context menu keeps editing and nothing of a browser's.
#include "shell/context_menu.h"

#include <gtest/gtest.h>

namespace fennic::shell {
namespace {

TEST(ContextMenu, OnlyEditingEntriesAreKept) {
    using enum MenuEntry;
    struct Case {
        MenuEntry entry;
        bool kept;
    };
    const Case cases[] = {
        {Cut, true},           {Copy, true},      {Paste, true},          {PasteAsPlainText, true},
        {Delete, true},        {SelectAll, true}, {Undo, true},           {Redo, true},
        {Spelling, true},      {InputMethods, true}, {Emoji, true},       {TextStyle, true},
        {EditingSubmenu, true}, {Separator, true}, {Other, false},
    };
    for (const auto& c : cases) EXPECT_EQ(keep_in_context_menu(c.entry), c.kept) << static_cast<int>(c.entry);
}

TEST(ContextMenu, WebView2EntriesAreKnownByTheirNames) {
    struct Case {
        const char* name;
        bool kept;
    };
    const Case cases[] = {
        {"cut", true},          {"copy", true},        {"paste", true},        {"pasteAndMatchStyle", true},
        {"selectAll", true},    {"undo", true},        {"redo", true},         {"spellCheck", true},
        {"emoji", true},        {"separator", true},
        // A browser's entries, and names that only look alike.
        {"back", false},        {"forward", false},    {"reload", false},      {"stop", false},
        {"saveAs", false},      {"print", false},      {"inspectElement", false}, {"openLinkInNewWindow", false},
        {"copyLinkLocation", false}, {"saveImageAs", false}, {"createQrCode", false}, {"Cut", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(keep_in_context_menu(webview2_menu_entry(c.name)), c.kept) << c.name;
}

}  // namespace
}  // namespace fennic::shell
