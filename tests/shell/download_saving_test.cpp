// The rules for saving a download, written once for every web engine: the
// proposed name, where the transfer is written, and what each end of a
// download does to the files, against real files.
#include "shell/download_saving.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/temp_dir.h"
#include "sys/paths.h"

namespace fennic::shell {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

struct NameCase {
    // The name becomes the suffix of the generated test's name, so it must be unique in the list
    // and hold nothing but letters, digits and underscores.
    const char* name;
    std::string suggested;
    std::string proposed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase; without it a failing case would be shown as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DownloadFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadFileName, ProposesASafeName) {
    const NameCase& c = GetParam();
    const std::string proposed = download_file_name(c.suggested);
    EXPECT_EQ(proposed, c.proposed);
    // size() counts bytes, not characters, so a name in two-byte letters reaches the limit with
    // half as many of them.
    EXPECT_LE(proposed.size(), 255u);
}

// 300 letters plus ".pdf" make 304 bytes; the extension's 4 are kept and the stem is cut to 251,
// which gives exactly 255.
const std::string kLongStem(300, 'a');
// std::string's own fill constructor repeats a single char, which is no help for a character of
// several bytes.
std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

// The literal before "e" is split because a hex escape takes in every hex digit that follows, so
// "\x9Fe" would be read as one escape. The cases also fix how the rules combine: a lone tab is
// replaced by "_" and not trimmed like a blank, so the name is not empty and the "download"
// fallback stays out of it.
INSTANTIATE_TEST_SUITE_P(
    Downloads, DownloadFileName,
    ::testing::Values(
        NameCase{"plain", "export.json", "export.json"},
        NameCase{"blanks_inside_stay", "my report 2.pdf", "my report 2.pdf"},
        NameCase{"beyond_ascii", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93.txt", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93.txt"},
        NameCase{"unix_path_keeps_last_part", "../../etc/passwd", "passwd"},
        NameCase{"windows_path_keeps_last_part", "C:\\Users\\ann\\evil.exe", "evil.exe"},
        NameCase{"characters_windows_forbids", "a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
        NameCase{"control_characters", std::string("tab\there\nnul\x7f.txt"), "tab_here_nul_.txt"},
        NameCase{"leading_dots_make_no_hidden_file", "..hidden", "hidden"},
        NameCase{"blanks_and_dots_at_the_ends", "  report.pdf. . ", "report.pdf"},
        NameCase{"empty", "", "download"},
        NameCase{"dots_only", "..", "download"},
        NameCase{"separator_only", "/", "download"},
        NameCase{"blanks_only", "   ", "download"},
        NameCase{"control_characters_are_kept_as_marks", "\t", "_"},
        NameCase{"device_name", "nul.txt", "_nul.txt"},
        NameCase{"device_name_in_capitals", "COM1", "_COM1"},
        NameCase{"invalid_utf8", "\xFF.txt", "\xEF\xBF\xBD.txt"},
        NameCase{"long_name_keeps_its_extension", kLongStem + ".pdf", std::string(251, 'a') + ".pdf"},
        // 125 two-byte characters fit in front of the extension; the 126th
        // would need one byte more than is left.
        NameCase{"long_name_never_cuts_a_character", repeated("\xC3\xA9", 200) + ".txt",
                 repeated("\xC3\xA9", 125) + ".txt"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(DownloadDialog, OpensInTheDownloadsFolderProposingTheSafeName) {
    const fs::path folder = sys::path_from_text("/home/ann/Downloads");
    const auto with = plan_download_dialog("../x/report.pdf", folder);
    EXPECT_EQ(with.start_folder, std::optional<fs::path>(folder));
    EXPECT_EQ(with.proposed_name, "report.pdf");
    // An unknown downloads folder is passed on as no start folder, and the empty suggestion still
    // gets a name to propose.
    const auto without = plan_download_dialog("", std::nullopt);
    EXPECT_EQ(without.start_folder, std::nullopt);
    EXPECT_EQ(without.proposed_name, "download");
}

TEST(DownloadPartialFile, IsAHiddenNameOfItsOwnBesideTheTarget) {
    const fs::path target = fs::path("folder") / "report.pdf";
    const fs::path partial = partial_path_beside(target, "0123abcd");
    // Sharing the target's folder keeps both names on the same file system in the ordinary case,
    // where a finished file can be put in place by a rename instead of a copy.
    EXPECT_EQ(partial.parent_path(), target.parent_path());
    EXPECT_NE(partial.filename(), target.filename());
    const std::string name = sys::path_utf8(partial.filename());
    EXPECT_EQ(name.front(), '.');
    EXPECT_NE(name.find("0123abcd"), std::string::npos);
    // The second argument alone must make the name differ, so that two downloads aimed at the same
    // target can write side by side.
    EXPECT_NE(partial_path_beside(target, "ffff0000"), partial);
}

struct NumberedCase {
    const char* target;
    int n;
    const char* expected;
};

// The number goes before the last dot, so "archive.tar.gz" with 3 becomes "archive.tar (3).gz". A
// dot at the very start does not begin an extension, and ".profile" gets its number at the end.
TEST(DownloadNumberedName, CountsBeforeTheLastExtension) {
    const NumberedCase cases[] = {
        {"report.pdf", 2, "report (2).pdf"},
        {"archive.tar.gz", 3, "archive.tar (3).gz"},
        {"README", 2, "README (2)"},
        {".profile", 2, ".profile (2)"},
    };
    for (const auto& c : cases) {
        const fs::path folder = fs::path("in");
        EXPECT_EQ(numbered_name(folder / c.target, c.n), folder / c.expected) << c.target;
    }
}

// What the engine reports, in order; Gone: the download object goes
// without an end of its own.
enum class Event { Failed, Finished, Gone };

struct EndCase {
    const char* name;
    // Empty when no such file existed, which also makes the destination one that must not replace
    // anything.
    std::optional<std::string> target_at_choice;  // the target's content when the user chose
    std::map<std::string, std::string> appeared;  // files that other writers made meanwhile
    bool transfer_written;                        // the engine wrote the partial file
    bool engine_file_left;                        // and left a file of its own (a broken transfer)
    std::vector<Event> events;
    // Compared only if the events include Finished; in the other cases its value has no effect.
    bool finished_ok;                             // what `finished` gave, when it came
    std::map<std::string, std::string> expected;  // the folder afterwards, with contents
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class DownloadEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(DownloadEnd, LeavesExactlyWhatTheUserAgreedTo) {
    const EndCase& c = GetParam();
    TempDir dir;
    const fs::path target = dir / "report.csv";
    if (c.target_at_choice) write_file(target, *c.target_at_choice);
    // Whether replacing was agreed to is settled here, before the files in `appeared` are written.
    // A report.csv that turns up afterwards therefore meets a destination with no permission to
    // replace it.
    DownloadDestination destination{target, partial_path_beside(target, "00aa11bb"), c.target_at_choice.has_value()};
    const fs::path engine_file = fs::path(destination.partial.string() + ".engine");
    for (const auto& [name, content] : c.appeared) write_file(dir / name, content);
    if (c.transfer_written) write_file(destination.partial, "downloaded");
    if (c.engine_file_left) write_file(engine_file, "engine's own");

    std::optional<bool> finished_ok;
    {
        // The engine's own file is handed over along with the destination, because a download that
        // fails or just goes has to remove it as well as the partial file.
        SavingDownload saving(destination, {engine_file});
        for (const Event event : c.events) {
            if (event == Event::Failed) saving.failed();
            // The check on finished_ok lets finished() be called at most once per case and keeps
            // its first result.
            if (event == Event::Finished && !finished_ok) {
                const auto placed = saving.finished();
                finished_ok = placed.ok();
            }
            // Gone calls nothing on the object; leaving the loop leads straight to its
            // destruction, which is the event under test.
            if (event == Event::Gone) break;
        }
    }
    if (finished_ok) EXPECT_EQ(*finished_ok, c.finished_ok);
    std::map<std::string, std::string> found;
    for (const auto& name : test::list_tree(dir.path())) found[name] = read_file(dir / name);
    // Comparing the whole folder, names and contents, also catches a partial or engine file left
    // behind, not just a wrong target.
    EXPECT_EQ(found, c.expected);
}

// With report.csv and "report (2).csv" both taken, the download lands in "report (3).csv" and
// still counts as a success. The first end decides: Finished after Failed gives no success, and
// Failed after Finished must not remove the placed file. In the last case replacing was agreed to
// but there is no partial file, so the old file must survive the attempt.
INSTANTIATE_TEST_SUITE_P(
    Downloads, DownloadEnd,
    ::testing::Values(
        EndCase{"finished_into_a_new_name", std::nullopt, {}, true, false, {Event::Finished}, true,
                {{"report.csv", "downloaded"}}},
        EndCase{"finished_over_the_file_the_user_agreed_to_replace", "old", {}, true, false, {Event::Finished}, true,
                {{"report.csv", "downloaded"}}},
        EndCase{"name_taken_meanwhile_is_not_replaced", std::nullopt, {{"report.csv", "someone else's"}}, true, false,
                {Event::Finished}, true, {{"report.csv", "someone else's"}, {"report (2).csv", "downloaded"}}},
        EndCase{"numbered_names_taken_too", std::nullopt,
                {{"report.csv", "theirs"}, {"report (2).csv", "theirs too"}}, true, false, {Event::Finished}, true,
                {{"report.csv", "theirs"}, {"report (2).csv", "theirs too"}, {"report (3).csv", "downloaded"}}},
        EndCase{"failed_leaves_nothing_and_the_old_file", "old", {}, true, true, {Event::Failed}, false,
                {{"report.csv", "old"}}},
        EndCase{"failed_then_the_engines_end_counts_as_failed", "old", {}, true, true, {Event::Failed, Event::Finished},
                false, {{"report.csv", "old"}}},
        EndCase{"finished_then_a_late_failure_changes_nothing", std::nullopt, {}, true, false,
                {Event::Finished, Event::Failed}, true, {{"report.csv", "downloaded"}}},
        EndCase{"gone_without_an_end_leaves_nothing", "old", {}, true, true, {Event::Gone}, false, {{"report.csv", "old"}}},
        EndCase{"finished_without_a_partial_file_keeps_the_old_one", "old", {}, false, false, {Event::Finished}, false,
                {{"report.csv", "old"}}}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The dialog as the user answers it: what it was asked, and the answer.
class AnsweringDialogs final : public sys::Dialogs {
public:
    explicit AnsweringDialogs(std::optional<fs::path> answer) : answer_(std::move(answer)) {}
    // Each request is recorded before the fixed answer is given, so a test can check both what was
    // proposed and how often the user was asked. An empty answer stands for a cancelled dialog.
    std::optional<fs::path> choose_save_path(const sys::SaveDialogRequest& request) override {
        asked.push_back(request);
        return answer_;
    }
    std::optional<fs::path> choose_folder() override { return std::nullopt; }
    std::vector<sys::SaveDialogRequest> asked;

private:
    std::optional<fs::path> answer_;
};

TEST(DownloadChoice, KnowsWhetherTheUserAgreedToReplaceAndPicksAFreePartialName) {
    TempDir dir;
    write_file(dir / "taken.json", "old");
    // Both rounds use the same folder, where just taken.json exists, so the expected `replaces`
    // follows from whether the answered path is already there.
    for (const auto& [answer, replaces] : {std::pair{dir / "taken.json", true}, std::pair{dir / "new.json", false}}) {
        AnsweringDialogs dialogs(answer);
        const auto destination = choose_download_destination(dialogs, "sub/../export?.json");
        // An ASSERT and not an EXPECT, because the lines below dereference the optional; the next
        // one likewise guards the access to asked[0].
        ASSERT_TRUE(destination.has_value());
        ASSERT_EQ(dialogs.asked.size(), 1u);
        // The suggestion is cleaned before the dialog sees it: the last path part "export?.json"
        // becomes "export_.json". The target is then the user's answer as given, whatever was
        // proposed.
        EXPECT_EQ(dialogs.asked[0].proposed_name, "export_.json");
        EXPECT_EQ(destination->target, answer);
        EXPECT_EQ(destination->replaces, replaces);
        EXPECT_EQ(destination->partial.parent_path(), answer.parent_path());
        EXPECT_FALSE(fs::exists(destination->partial));
    }
    // Nothing was created by choosing.
    EXPECT_EQ(test::list_tree(dir.path()), std::set<std::string>{"taken.json"});

    // Cancelling gives no destination at all, so a caller has to check before it starts a
    // transfer.
    AnsweringDialogs cancelled(std::nullopt);
    EXPECT_FALSE(choose_download_destination(cancelled, "export.json").has_value());
}

}  // namespace
}  // namespace fennic::shell
