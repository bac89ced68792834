/*
 * Runs the save commands against scratch folders and compares both the result, mostly as its
 * serialised JSON text, and the folder tree left behind. Commands that ask the user take a
 * scripted dialog, so a test decides the answer up front and afterwards reads what was requested.
 * Automatic saving has no dialog, so its tests concentrate on which folder and file names are
 * accepted and on failures leaving nothing new on disk. The default-path tests instead steer the
 * lookup through environment variables and a user-dirs file they write first.
 */
#include "commands/save_commands.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using fennic::test::list_tree;
using fennic::test::read_file;
using fennic::test::TempDir;
using fennic::test::write_file;

// Stands in for the user at a modal dialog: answers with a prepared choice
// and remembers what each dialog was asked to show.
class ScriptedDialogs final : public sys::Dialogs {
public:
    // An empty answer plays the user cancelling. The same answer serves both kinds of dialog and
    // every call, so a test that needs another answer builds another object.
    explicit ScriptedDialogs(std::optional<fs::path> answer) : answer_(std::move(answer)) {}

    // The request is stored before the answer is returned, so even a cancelled dialog leaves a
    // record. The answer is passed on unchecked: it may name a folder that does not exist yet.
    std::optional<fs::path> choose_save_path(const sys::SaveDialogRequest& request) override {
        save_requests.push_back(request);
        return answer_;
    }
    // This dialog receives no request, so a count is all there is to remember.
    std::optional<fs::path> choose_folder() override {
        ++folder_requests;
        return answer_;
    }

    std::vector<sys::SaveDialogRequest> save_requests;
    int folder_requests = 0;

private:
    std::optional<fs::path> answer_;
};

// Decodes to "hello": the group aGVs gives "hel" and bG8= gives "lo".
const std::string kHello = "data:text/plain;base64,aGVsbG8=";
const std::string kBadPayload = "data:text/plain;base64,aGVsbG8";  // padding missing

// Accepts any result type that has a to_json overload. Comparing the dumped text also pins the
// order of the members and which of them are null, which a comparison of parsed objects could
// miss.
std::string json_of(const auto& result) { return to_json(result).dump(); }

// The payload is deliberately undecodable: if decoding came before the dialog, the result would
// carry a decode error instead of cancelled.
TEST(SaveFile, CancelledDialogWritesNothingAndDoesNotDecode) {
    TempDir dir;
    ScriptedDialogs dialogs(std::nullopt);

    const auto result = save_file(kBadPayload, "notes.txt", std::nullopt, dialogs);

    EXPECT_EQ(json_of(result), R"({"success":false,"filePath":null,"cancelled":true,"error":null})");
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_TRUE(list_tree(dir.path()).empty());
}

TEST(SaveFile, WritesWhereTheUserChose) {
    TempDir dir;
    // The parent folder does not exist yet, so the save succeeds only if the command creates it.
    const fs::path chosen = dir / "new folder" / "notes.txt";
    ScriptedDialogs dialogs(chosen);

    const auto result = save_file(kHello, "notes.txt", std::nullopt, dialogs);

    // The path is pasted into the JSON unescaped, which holds only while the scratch path contains
    // no quote, backslash or control character.
    EXPECT_EQ(json_of(result), R"({"success":true,"filePath":")" + chosen.string() +
                                   R"(","cancelled":null,"error":null})");
    EXPECT_EQ(read_file(chosen), "hello");
    // An assertion that ends the test, because the next lines index the first request.
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(dialogs.save_requests[0].start_folder, std::nullopt);
    EXPECT_EQ(dialogs.save_requests[0].proposed_name, "notes.txt");
}

TEST(SaveFile, DefaultPathDecidesFolderAndNameOfTheDialog) {
    TempDir dir;
    // The folder has to exist: the second call passes it as the default path and expects it to be
    // opened as a folder, not split into a parent and a proposed name.
    fs::create_directory(dir / "Exports");
    // Cancelling is enough here, since only the requests matter and no file gets in the way of the
    // second call.
    ScriptedDialogs dialogs(std::nullopt);

    (void)save_file(kHello, "ignored.pdf", (dir / "Exports" / "report.pdf").string(), dialogs);
    (void)save_file(kHello, "kept.pdf", (dir / "Exports").string(), dialogs);

    ASSERT_EQ(dialogs.save_requests.size(), 2u);
    // The last part of report.pdf's path replaces the name passed separately, so "ignored.pdf"
    // never reaches the dialog.
    EXPECT_EQ(dialogs.save_requests[0].start_folder, dir / "Exports");
    EXPECT_EQ(dialogs.save_requests[0].proposed_name, "report.pdf");
    EXPECT_EQ(dialogs.save_requests[1].start_folder, dir / "Exports");
    EXPECT_EQ(dialogs.save_requests[1].proposed_name, "kept.pdf");
}

TEST(SaveFile, FailuresAfterTheDialogCarryTheirMessage) {
    TempDir dir;
    // A regular file where the second case needs a folder, so creating the parent must fail. The
    // third case picks the scratch folder itself, which cannot be opened as a file.
    write_file(dir / "plain.txt", "not a folder");
    struct Case {
        std::string data;
        fs::path chosen;
        std::string error_start;
    } cases[] = {
        {kBadPayload, dir / "notes.txt", "Failed to decode file payload: invalid padding"},
        {kHello, dir / "plain.txt" / "notes.txt", "Failed to create parent directory: "},
        {kHello, dir.path(), "Failed to write file: "},
    };
    for (const auto& c : cases) {
        ScriptedDialogs dialogs(c.chosen);
        const auto result = save_file(c.data, "notes.txt", std::nullopt, dialogs);
        EXPECT_FALSE(result.success) << c.chosen;
        EXPECT_EQ(result.file_path, std::nullopt);
        // A failure leaves this empty rather than false, so callers can tell it from a cancelled
        // dialog.
        EXPECT_EQ(result.cancelled, std::nullopt);
        ASSERT_TRUE(result.error.has_value());
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // rest of the message is left open because it varies with the cause.
        EXPECT_EQ(result.error->rfind(c.error_start, 0), 0u) << *result.error;
    }
    EXPECT_EQ(list_tree(dir.path()), std::set<std::string>{"plain.txt"});
}

TEST(AutoSaveFile, CreatesTheFolderAndSubFolders) {
    TempDir dir;
    // The second case checks that a trailing slash is not doubled in the reported path, the last
    // that %20 stays literal and is not decoded to a space.
    struct Case {
        std::string folder;
        std::string filename;
        fs::path expected;
    } cases[] = {
        {(dir / "new" / "deeper").string(), "clip.txt", dir / "new" / "deeper" / "clip.txt"},
        {(dir / "trailing").string() + "/", "clip.txt", dir / "trailing" / "clip.txt"},
        {(dir / "nested").string(), "a/b/clip.txt", dir / "nested" / "a" / "b" / "clip.txt"},
        {(dir / "names").string(), "a b & c %20 'q' \"d\".txt",
         dir / "names" / "a b & c %20 'q' \"d\".txt"},
    };
    for (const auto& c : cases) {
        const auto result = auto_save_file(kHello, c.folder, c.filename);
        // Built as a JSON value, not pasted text, because the last name contains quotes that must
        // be escaped.
        EXPECT_EQ(json_of(result), Json({{"success", true},
                                         {"filePath", c.expected.string()},
                                         {"error", nullptr}})
                                       .dump())
            << c.filename;
        EXPECT_EQ(read_file(c.expected), "hello");
    }
}

TEST(AutoSaveFile, ReplacesAnExistingFile) {
    TempDir dir;
    // Longer than the new content on purpose: without truncation the file would read "helloder and
    // longer content".
    write_file(dir / "clip.txt", "an older and longer content");

    const auto result = auto_save_file(kHello, dir.path().string(), "clip.txt");

    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.file_path, (dir / "clip.txt").string());
    EXPECT_EQ(read_file(dir / "clip.txt"), "hello");
    // Also shows that no temporary file stays beside the target.
    EXPECT_EQ(list_tree(dir.path()), std::set<std::string>{"clip.txt"});
}

TEST(AutoSaveFile, BadPayloadWritesNothingNotEvenTheFolder) {
    TempDir dir;
    const auto result = auto_save_file(kBadPayload, (dir / "new").string(), "clip.txt");
    // Decoding has to precede folder creation for the tree to stay empty. The second literal uses
    // the delimiter x because its text contains a parenthesis followed by a quote, which would end
    // a plain raw string.
    EXPECT_EQ(json_of(result),
              R"({"success":false,"filePath":null,"error":"Failed to decode file payload: )"
              R"x(invalid padding: the last group has 3 symbols and must be padded with '=' to four (length 7)"})x");
    EXPECT_TRUE(list_tree(dir.path()).empty());
}

// The name becomes part of the test's name, so it is limited to letters, digits and underscores.
// The file name may contain {scratch}, filled in when the test runs.
struct EscapeCase {
    const char* name;
    std::string filename;
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class AutoSaveFileEscape : public ::testing::TestWithParam<EscapeCase> {};

// Each name would land outside the folder (or on no file at all) if it were
// joined as it is; nothing may be written anywhere, not even a folder.
TEST_P(AutoSaveFileEscape, IsRefusedAndWritesNothing) {
    const EscapeCase& c = GetParam();
    TempDir dir;
    // Two levels deep so that an escape stays visible: "../x" joined to inbox/deep would create
    // inbox/x, still inside the listed tree.
    const fs::path folder = dir / "inbox" / "deep";
    fs::create_directories(folder);
    // An absolute name pointing back into the scratch folder would be
    // visible in its tree if it were ever written.
    std::string filename = c.filename;
    // The parameters are built before any scratch folder exists, hence the placeholder; 9 is the
    // length of "{scratch}".
    if (const auto at = filename.find("{scratch}"); at != std::string::npos) {
        filename.replace(at, 9, dir.path().string());
    }

    const auto result = auto_save_file(kHello, folder.string(), filename);

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.file_path, std::nullopt);
    EXPECT_EQ(result.error, "Invalid file name: " + filename + " (" + c.reason + ")");
    EXPECT_EQ(list_tree(dir.path()), (std::set<std::string>{"inbox", "inbox/deep"}));
}

// Backslashes count as separators and drive letters are refused on Linux too, although both are
// legal in file names there. "a/.." gets this reason even though it resolves to the folder itself.
constexpr const char* kOutside = "a '..' part leads out of the folder";
constexpr const char* kRoot = "it starts at a root instead of inside the folder";
constexpr const char* kDrive = "it names a drive instead of a place inside the folder";
constexpr const char* kNoFile = "it names no file";

INSTANTIATE_TEST_SUITE_P(
    AutoSave, AutoSaveFileEscape,
    ::testing::Values(EscapeCase{"dot_dot_backslash", "..\\x", kOutside},
                      EscapeCase{"dot_dot_slash", "../x", kOutside},
                      EscapeCase{"dot_dot_after_sub_folder", "a/../../x", kOutside},
                      EscapeCase{"dot_dot_behind_backslashes", "a\\b\\..\\..\\..\\x", kOutside},
                      EscapeCase{"dot_dot_at_the_end", "a/..", kOutside},
                      EscapeCase{"absolute_path", "{scratch}/x", kRoot},
                      EscapeCase{"absolute_system_path", "/etc/x", kRoot},
                      EscapeCase{"unc_share", "\\\\server\\x", kRoot},
                      EscapeCase{"drive_relative", "C:x", kDrive},
                      EscapeCase{"drive_absolute", "C:\\x", kDrive},
                      EscapeCase{"lower_case_drive", "d:/x", kDrive},
                      EscapeCase{"empty_name", "", kNoFile},
                      EscapeCase{"trailing_separator", "sub/", kNoFile},
                      EscapeCase{"dot", ".", kNoFile}),
    [](const ::testing::TestParamInfo<EscapeCase>& param_info) {
        return std::string(param_info.param.name);
    });

// Links below the folder would carry the write outside it: one in place of
// a sub-folder, one in place of the file, and one to a folder that holds a
// file of the same name. Each write fails and the outside stays untouched.
TEST(AutoSaveFile, NeverFollowsALinkOutOfTheFolder) {
    TempDir dir;
    const fs::path folder = dir / "inbox";
    const fs::path outside = dir / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    // Shares its name with the link and with the requested files, so a followed link would
    // overwrite this content.
    write_file(outside / "x.txt", "outside content");
    fs::create_directory_symlink(outside, folder / "link");
    fs::create_symlink(outside / "x.txt", folder / "x.txt");
    fs::create_directories(folder / "real");
    fs::create_directory_symlink(outside, folder / "real" / "deeper");
    struct Case {
        std::string filename;
        std::string error_start;
    } cases[] = {
        {"link/x.txt", "Failed to create parent directory: Too many levels of symbolic links (os error 40)"},
        {"link/new/y.txt", "Failed to create parent directory: Too many levels of symbolic links (os error 40)"},
        {"real/deeper/x.txt", "Failed to create parent directory: Too many levels of symbolic links (os error 40)"},
        {"x.txt", "Failed to write file: Too many levels of symbolic links (os error 40)"},
    };
    // Taken after all links are in place, so any entry created later, such as outside/new from the
    // second case, shows up as a difference.
    const auto before = list_tree(dir.path());
    for (const auto& c : cases) {
        const auto result = auto_save_file(kHello, folder.string(), c.filename);
        // Despite its name, error_start holds the entire message here and is compared in full.
        EXPECT_EQ(json_of(result), Json({{"success", false}, {"filePath", nullptr}, {"error", c.error_start}}).dump())
            << c.filename;
    }
    // The tree lists names, not contents, so an overwritten file has to be detected by reading it.
    EXPECT_EQ(read_file(outside / "x.txt"), "outside content");
    EXPECT_EQ(list_tree(dir.path()), before);
    EXPECT_TRUE(fs::is_symlink(folder / "x.txt"));
}

TEST(AutoSaveFile, RefusesNulInTheNameAndAFolderThatIsNotAFullPath) {
    TempDir dir;
    // A relative folder would be resolved against the working folder: the
    // scratch folder is made the working folder so a wrong write shows there.
    const fs::path previous = fs::current_path();
    // This changes the whole process, so it must be undone before the test ends. The loop uses
    // only non-fatal expectations, so a mismatch cannot skip the restoring line.
    fs::current_path(dir.path());
    // Strings with a NUL are given an explicit length, such as 7 for "a\0b.txt"; built from a
    // plain literal they would stop at the NUL and the case would test a harmless name.
    struct Case {
        std::string folder;
        std::string filename;
        std::string error;
    } cases[] = {
        {(dir / "in").string(), std::string("a\0b.txt", 7), "Invalid file name: " + std::string("a\0b.txt", 7) +
                                                                 " (it contains a NUL character)"},
        {"", "x.txt", "Invalid folder:  (no folder was given)"},
        {"relative", "x.txt", "Invalid folder: relative (it is relative instead of a full path)"},
        {"./in", "x.txt", "Invalid folder: ./in (it is relative instead of a full path)"},
        {(dir / "in").string() + std::string("\0/x", 3), "x.txt",
         "Invalid folder: " + (dir / "in").string() + std::string("\0/x", 3) + " (it contains a NUL character)"},
    };
    for (const auto& c : cases) {
        const auto result = auto_save_file(kHello, c.folder, c.filename);
        EXPECT_EQ(json_of(result), Json({{"success", false}, {"filePath", nullptr}, {"error", c.error}}).dump());
    }
    fs::current_path(previous);
    EXPECT_TRUE(list_tree(dir.path()).empty());
}

TEST(SelectFolder, PickedOrCancelled) {
    struct Case {
        std::optional<fs::path> answer;
        std::string json;
    } cases[] = {
        {fs::path("/home/ann/Videos"),
         R"({"success":true,"path":"/home/ann/Videos","cancelled":null,"error":null})"},
        {std::nullopt, R"({"success":false,"path":null,"cancelled":true,"error":null})"},
    };
    // The picked path is reported as it came from the dialog.
    for (const auto& c : cases) {
        ScriptedDialogs dialogs(c.answer);
        EXPECT_EQ(json_of(select_folder(dialogs)), c.json);
        EXPECT_EQ(dialogs.folder_requests, 1);
        EXPECT_TRUE(dialogs.save_requests.empty());
    }
}

TEST(DefaultSavePath, FolderMissingFromUserDirsIsEmpty) {
    TempDir dir;
    // Both variables are redirected so that the real user's folders cannot influence the result.
    // Neither home nor its Desktop and Documents are created, so the expected paths are reported
    // without having to exist.
    const fennic::test::ScopedEnv home_env("HOME", (dir / "home").c_str());
    const fennic::test::ScopedEnv config_env("XDG_CONFIG_HOME", (dir / "config").c_str());
    write_file(dir / "config" / "user-dirs.dirs",
                    "# written by xdg-user-dirs-update\n"
                    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                    "XDG_PICTURES_DIR=\"/srv/pictures of ann\"\n");

    // $HOME is expanded, the absolute pictures path keeps its spaces, and videos, which has no
    // entry, becomes an empty string and not a guessed folder.
    const auto paths = get_default_save_path();

    const std::string home = (dir / "home").string();
    EXPECT_EQ(json_of(paths), R"({"documents":")" + home + R"(/Documents","pictures":"/srv/pictures of ann",)"
                                  R"("videos":"","desktop":")" + home + R"(/Desktop"})");
}

TEST(DefaultSavePath, NoUserDirsFileGivesEmptyStrings) {
    TempDir dir;
    // Not even the config folder exists here, and the result must still be four empty strings,
    // with no error and no fallback below HOME.
    const fennic::test::ScopedEnv home_env("HOME", (dir / "home").c_str());
    const fennic::test::ScopedEnv config_env("XDG_CONFIG_HOME", (dir / "config").c_str());

    EXPECT_EQ(json_of(get_default_save_path()),
              R"({"documents":"","pictures":"","videos":"","desktop":""})");
}

}  // namespace
}  // namespace fennic::commands
