// The window's context menu keeps editing and nothing of a browser's; a
// window with developer tools keeps the inspector's entry too.
#include "shell/context_menu.h"

#include <gtest/gtest.h>

namespace fennic::shell {
namespace {

TEST(ContextMenu, OnlyEditingEntriesAreKept) {
    using enum MenuEntry;
    struct Case {
        MenuEntry entry;
        bool kept;
        bool kept_with_developer_tools;
    };
    const Case cases[] = {
        {Cut, true, true},           {Copy, true, true},         {Paste, true, true},
        {PasteAsPlainText, true, true}, {Delete, true, true},    {SelectAll, true, true},
        {Undo, true, true},          {Redo, true, true},         {Spelling, true, true},
        {InputMethods, true, true},  {Emoji, true, true},        {TextStyle, true, true},
        {EditingSubmenu, true, true}, {Separator, true, true},   {Inspector, false, true},
        {Other, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keep_in_context_menu(c.entry), c.kept) << static_cast<int>(c.entry);
        EXPECT_EQ(keep_in_context_menu(c.entry, true), c.kept_with_developer_tools) << static_cast<int>(c.entry);
    }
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
    EXPECT_EQ(webview2_menu_entry("inspectElement"), MenuEntry::Inspector);
}

}  // namespace
}  // namespace fennic::shell
