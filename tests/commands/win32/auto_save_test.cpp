// auto_save_file on Windows with real files: names that Windows would turn
// into another file (a data stream, a device, a name without its trailing
// dot or blank) are refused and create nothing, and a good name lands in
// the user's real Downloads folder or in the folder the page names.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "commands/save_commands.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "sys/process.h"
#include "sys/win32/wide_text.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using test::list_tree;
using test::read_file;
using test::TempDir;

// The tests that save successfully expect a file holding exactly "hello" from this URL.
const std::string kHello = "data:text/plain;base64,aGVsbG8=";

// Converts the native wide text directly to UTF-8, so the result doesn't depend on how
// path::string() would narrow it.
std::string text_of(const fs::path& path) { return sys::win32::to_utf8(path.native()); }

constexpr const char* kStream = "a ':' in a name would write a hidden data stream on Windows";
constexpr const char* kTrailing = "Windows drops a trailing dot or blank from a name";

// The checks look at every part of the name, not just the last: "sub\aux\x.txt" fails on its
// middle folder. For a device, the reason quotes the text before the first dot without its
// trailing blank and in the case given, so "lpt9 .tar.gz" is reported as 'lpt9'.
TEST(Win32AutoSave, NamesWindowsWouldChangeAreRefusedAndCreateNothing) {
    struct Case {
        std::string filename;
        // The text expected in parentheses after the refused name in the error.
        std::string reason;
    };
    const Case cases[] = {
        {"notes.txt:hidden", kStream},
        {"notes.txt::$DATA", kStream},
        {"CON", "'CON' is a device name on Windows"},
        {"NUL", "'NUL' is a device name on Windows"},
        {"nul.txt", "'nul' is a device name on Windows"},
        {"COM1.txt", "'COM1' is a device name on Windows"},
        {"lpt9 .tar.gz", "'lpt9' is a device name on Windows"},
        {"sub\\aux\\x.txt", "'aux' is a device name on Windows"},
        {"report.", kTrailing},
        {"report ", kTrailing},
        {"sub. \\x.txt", kTrailing},
    };
    TempDir dir;
    const fs::path folder = dir / "inbox";
    fs::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        const auto result = auto_save_file(kHello, text_of(folder), c.filename);
        // ordered_json keeps its keys in the order written, so comparing the dumped text also
        // fixes the order of the reply's fields.
        EXPECT_EQ(to_json(result).dump(),
                  nlohmann::ordered_json({{"success", false},
                                  {"filePath", nullptr},
                                  {"error", "Invalid file name: " + c.filename + " (" + c.reason + ")"}})
                      .dump());
    }
    // The inbox folder was made by the test itself. Any other entry, such as a "sub" folder left
    // by a name refused further along, would make the set differ.
    EXPECT_EQ(list_tree(dir.path()), std::set<std::string>{"inbox"});
}

TEST(Win32AutoSave, AGoodNameLandsInTheRealDownloadsFolder) {
    PWSTR raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &raw)));
    // The text is copied here because the buffer that the shell allocated is freed on the next
    // line.
    const fs::path downloads{std::wstring(raw)};
    ::CoTaskMemFree(raw);
    // A name of this run's own, removed again below.
    const std::string name = "fennic-auto-save-" + std::to_string(sys::current_process_id()) + " caf\xC3\xA9.txt";
    const fs::path target = downloads / sys::win32::to_wide(name);
    // The test deletes this path later, so it must stop here if a file of that name already exists
    // in the user's folder.
    ASSERT_FALSE(fs::exists(target));

    const auto result = auto_save_file(kHello, text_of(downloads), name);
    // The file is read and then removed before the reply and the content are compared, so a
    // mismatch doesn't leave it behind in the real Downloads folder.
    const std::string written = read_file(target);
    std::error_code ignored;
    // The overload with an error code doesn't throw when the removal fails, so the comparisons
    // below still run.
    fs::remove(target, ignored);

    EXPECT_EQ(to_json(result).dump(),
              nlohmann::ordered_json({{"success", true}, {"filePath", text_of(target)}, {"error", nullptr}}).dump());
    EXPECT_EQ(written, "hello");
}

// The folder's text comes back as it was given, and a backslash is added only where no separator
// ends it: "\out" gives "\out\clip.txt", while "/slash/" gives "/slash/clip.txt". None of the
// target folders exist beforehand, so each save has to create them.
TEST(Win32AutoSave, TheNameJoinsTheFolderWithABackslashAndSubFoldersAreMade) {
    TempDir dir;
    struct Case {
        std::string folder;
        std::string filename;
        // Where the test looks on disk. It is built apart from the reply's text, so a correct
        // reply can't hide a file saved under a garbled name.
        fs::path file;
        std::string file_path;  // as the page is told it
    };
    const std::string root = text_of(dir.path());
    const Case cases[] = {
        {root + "\\out", "clip.txt", dir / "out" / "clip.txt", root + "\\out\\clip.txt"},
        {root + "\\trailing\\", "clip.txt", dir / "trailing" / "clip.txt", root + "\\trailing\\clip.txt"},
        {root + "/slash/", "clip.txt", dir / "slash" / "clip.txt", root + "/slash/clip.txt"},
        {root + "\\nested", "a\\b\\clip.txt", dir / "nested" / "a" / "b" / "clip.txt", root + "\\nested\\a\\b\\clip.txt"},
        // Text beyond the ANSI code page, in the folder and in the name.
        {root + "\\caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\\\xD0\xB4.txt",
         dir.path() / L"caf\u00e9" / L"\u65e5\u672c" / L"\u0434.txt",
         root + "\\caf\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC\\\xD0\xB4.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.filename);
        const auto result = auto_save_file(kHello, c.folder, c.filename);
        EXPECT_EQ(to_json(result).dump(),
                  nlohmann::ordered_json({{"success", true}, {"filePath", c.file_path}, {"error", nullptr}}).dump());
        EXPECT_EQ(read_file(c.file), "hello");
    }
}

}  // namespace
}  // namespace fennic::commands
