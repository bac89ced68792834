// The window's context menu keeps editing and nothing of a browser's; a
// window with developer tools keeps the inspector's entry too.
#include "shell/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace fennic::shell {
namespace {

// The single-argument call relies on the default for the developer tools flag, so both columns are
// checked through the same function: Inspector gives false without the flag and true with it,
// while Other stays false either way.
TEST(ContextMenu, OnlyEditingEntriesAreKept) {
    using enum MenuEntry;
    struct Case {
        MenuEntry entry;
        bool kept;
        bool kept_with_developer_tools;
    };
    // Separator counts as kept here because this function judges one entry without its neighbours;
    // dropping stray separators is left to entries_shown, tested below.
    const Case cases[] = {
        {Cut, true, true},           {Copy, true, true},         {Paste, true, true},
        {PasteAsPlainText, true, true}, {Delete, true, true},    {SelectAll, true, true},
        {Undo, true, true},          {Redo, true, true},         {Spelling, true, true},
        {InputMethods, true, true},  {Emoji, true, true},        {TextStyle, true, true},
        {EditingSubmenu, true, true}, {Separator, true, true},   {Inspector, false, true},
        {Other, false, false},
    };
    // The cast puts the entry's number in the failure message, since the table has no name for a
    // row.
    for (const auto& c : cases) {
        EXPECT_EQ(keep_in_context_menu(c.entry), c.kept) << static_cast<int>(c.entry);
        EXPECT_EQ(keep_in_context_menu(c.entry, true), c.kept_with_developer_tools) << static_cast<int>(c.entry);
    }
}

// A name is first turned into a MenuEntry and then judged by the same rule as above, so a name
// that is not recognised has to end up as an entry that is dropped. Matching is exact: "Cut" and
// "copyLinkLocation" fail although "cut" and "copy" pass.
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
    // The loop cannot tell Inspector from Other, as both are dropped without developer tools. This
    // line pins the mapping that lets the inspector come back when they are on.
    EXPECT_EQ(webview2_menu_entry("inspectElement"), MenuEntry::Inspector);
}

// Entries that are not kept go, and with them the separators they leave at
// either end of the menu or next to one another.
TEST(ContextMenu, SeparatorsOnlyStandBetweenShownEntries) {
    using enum MenuEntry;
    struct Case {
        const char* name;
        std::vector<MenuEntry> entries;
        bool developer_tools;
        // One flag per entry at the same index, so dropped entries keep their place as false and
        // the vector is as long as the input.
        std::vector<bool> shown;
    };
    // Of separators that become neighbours the first stays. In Copy, Separator, Other, Separator,
    // Paste the Other goes, the two separators then touch, and the second is dropped: true, true,
    // false, false, true.
    const Case cases[] = {
        {"nothing", {}, false, {}},
        {"navigation only", {Other, Other, Separator, Other, Separator, Inspector}, false,
         {false, false, false, false, false, false}},
        {"editing between separators", {Separator, Cut, Copy, Separator, Separator, SelectAll, Separator}, false,
         {false, true, true, true, false, true, false}},
        {"a dropped entry between two separators", {Copy, Separator, Other, Separator, Paste}, false,
         {true, true, false, false, true}},
        {"dropped entries at the end after separators", {Other, Separator, Copy, Separator, Other, Separator, Inspector},
         false, {false, false, true, false, false, false, false}},
        {"the inspector with developer tools", {Undo, Separator, Other, Separator, Inspector}, true,
         {true, true, false, false, true}},
        {"only separators", {Separator, Separator}, false, {false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(entries_shown(c.entries, c.developer_tools), c.shown) << c.name;
}

}  // namespace
}  // namespace fennic::shell
