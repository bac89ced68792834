// Downloads end to end: the real executable in a real window on the test's
// own X display, a test page that starts downloads one after the other (a
// response the fixture server sends as an attachment, a link with a
// download attribute to a Blob), and the real GTK save dialog, answered from
// the keyboard as a user would. The user's Downloads folder is a folder of
// this test's, named in its user-dirs.dirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "support/file_tree.h"
#include "support/gtk/downloads_folder.h"
#include "support/gtk/file_chooser_user.h"
#include "support/linux/program_run.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::read_file;

// What the user does once the dialog is up.
enum class Answer {
    Accept,            // takes the proposed name in the folder shown
    TypeNameAndAccept, // another name, same folder
    AcceptReplacing,   // the proposed name is taken: the dialog asks, the user agrees
    DeclineReplacing,  // the dialog asks, the user says no and then cancels
    Cancel,
};

struct DownloadStep {
    const char* name;
    const char* kind;  // "attachment" or "blob"
    std::string file;  // the name the page suggests
    std::string body;
    Answer answer;
    std::string typed = {};      // for TypeNameAndAccept
    bool cut = false;            // the connection drops halfway
    // The transfer stops halfway and the page goes on to the next step; the
    // rest comes when a later step releases it.
    bool hold = false;
    const char* releases = nullptr;  // the held step whose transfer ends after this one's
};

class DownloadsEndToEnd : public ::testing::Test {
protected:
    DownloadsEndToEnd() {
        for (const char* sub : {"data", "signals"}) fs::create_directories(run_ / sub);
    }

    fs::path downloads() const { return downloads_; }

    void start(const json& steps) {
        test::EnvList env = test::save_dialog_environment();
        env.insert(env.end(), {
            {"HOME", run_.home().string()},
            {"FIXTURE_SIGNALS", (run_ / "signals").string()},
            {"FIXTURE_START_PAGE", "/pages/downloads.html?steps=" + uri_component(steps.dump())},
        });
        shell_ = run_.launch(test::Launch().env(env).capture_output());
    }

    static std::string uri_component(const std::string& text) {
        std::string out;
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }

    // Lets the page go on to its next step.
    void signal(const std::string& name) { test::write_file(run_ / "signals" / name, ""); }

    std::string calling() const {
        const auto announced = run_.report("calling");
        return announced ? (*announced)["step"].get<std::string>() : std::string();
    }
    // Stops early when the page failed or the program has ended.
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
        return test::wait_until([&] { return condition() || run_.report("error") || shell_->wait_for_exit(0ms); },
                                limit) &&
               condition();
    }
    std::set<std::string> in_downloads() const { return test::list_tree(downloads()); }
    // The Downloads folder holds `expected` and, besides, only the hidden
    // partial files of transfers under way.
    bool only_partial_files_besides(const std::set<std::string>& expected) const {
        const auto now = in_downloads();
        if (!std::includes(now.begin(), now.end(), expected.begin(), expected.end())) return false;
        return std::all_of(now.begin(), now.end(), [&](const std::string& name) {
            return expected.count(name) != 0 || name.rfind(".fennic-download-", 0) == 0;
        });
    }
    std::string diagnostics() const { return run_.diagnostics(); }

    test::ProgramRun run_;
    const fs::path downloads_ = test::make_downloads_folder(run_.home(), run_.config_home(), "Downloads folder");
    std::unique_ptr<test::ChildProcess> shell_;
};

TEST_F(DownloadsEndToEnd, EveryDownloadAsksWhereAndNeverDestroysAFile) {
    // Kept small: the whole body travels in the addresses of the page and of
    // its request, which the fixture server takes up to 16 KiB.
    const std::string big(4000, 'x');
    const DownloadStep steps[] = {
        // A new name typed over the proposal.
        {"attachment-typed", "attachment", "export.json", "{\"rows\":[1,2,3]}", Answer::TypeNameAndAccept,
         "typed export.json"},
        // The proposal: the suggested name, in the Downloads folder.
        {"blob-proposed", "blob", "notes 1.txt", "blob body \xE2\x9C\x93", Answer::Accept},
        // Onto a file that exists: the dialog asks first, and the old file
        // is intact until the user agrees.
        {"attachment-replace", "attachment", "existing.json", "new content", Answer::AcceptReplacing},
        // Not replaced when the user says no to the question.
        {"attachment-keep", "attachment", "existing.json", "not wanted", Answer::DeclineReplacing},
        // Cancelled: nothing is written, nothing is left.
        {"blob-cancel", "blob", "never.txt", "never", Answer::Cancel},
        {"attachment-cancel", "attachment", "never.json", "never", Answer::Cancel},
        // Two downloads of one name: the second neither removes nor replaces
        // the first one's file.
        {"same-name-first", "attachment", "report.csv", "first,1", Answer::Accept},
        {"same-name-second", "attachment", "report.csv", "second,2", Answer::TypeNameAndAccept, "report 2.csv"},
        // Two downloads of one new name at once: the user takes the
        // proposed name for each while the first is still under way (its
        // name is free, so the dialog does not ask). The second ends first
        // and takes the name; the first, finding it taken, neither replaces
        // nor removes that file and takes the next free numbered name.
        {"same-name-held", "attachment", "log.txt", "first log " + std::string(2000, 'y'), Answer::Accept, "", false,
         true},
        {"same-name-meanwhile", "attachment", "log.txt", "second log", Answer::Accept, "", false, false,
         "same-name-held"},
        // A transfer that fails after the user chose: nothing is left, not
        // even the partial file.
        {"attachment-cut", "attachment", "broken.bin", big, Answer::Accept, "", true},
    };
    test::write_file(downloads() / "existing.json", "old content");

    json page_steps = json::array();
    for (const auto& step : steps) {
        json entry = {{"name", step.name}, {"kind", step.kind}, {"file", step.file}, {"body", step.body}};
        if (step.cut) entry["cut"] = std::string(step.name) + "-cut";
        if (step.hold) entry["hold"] = std::string(step.name) + "-hold";
        page_steps.push_back(entry);
    }
    start(page_steps);

    // What the Downloads folder holds after each step, and the content of
    // each file.
    std::set<std::string> expected = {"existing.json"};
    std::map<std::string, std::string> contents = {{"existing.json", "old content"}};
    std::optional<unsigned long> previous;
    // The held steps' downloads, still under way: the name the user chose
    // and the body.
    std::map<std::string, std::pair<std::string, std::string>> held;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(wait_for([&] { return calling() == step.name; }, 90s)) << diagnostics();
        std::optional<unsigned long> dialog;
        if (!wait_for([&] { return (dialog = test::find_file_chooser(run_.display())) && dialog != previous; }, 20s)) {
            ADD_FAILURE() << "no save dialog came up; the Downloads folder holds: "
                          << json(in_downloads()).dump();
            // Whatever the engine did on its own, it has done once the
            // folder stops showing a partial file.
            test::wait_until([&] { return in_downloads() != expected; }, 5s);
            signal(step.name);
            continue;
        }
        previous = dialog;
        // Nothing is written before the user has answered.
        if (held.empty()) {
            EXPECT_EQ(in_downloads(), expected);
        } else {
            EXPECT_TRUE(only_partial_files_besides(expected)) << json(in_downloads()).dump();
        }

        const test::FileChooserUser user(run_.display(), *dialog);
        std::string target = step.file;
        switch (step.answer) {
            case Answer::Accept: ASSERT_TRUE(user.accept()); break;
            case Answer::TypeNameAndAccept:
                ASSERT_TRUE(user.type_name_and_accept(step.typed));
                target = step.typed;
                break;
            case Answer::AcceptReplacing: {
                ASSERT_TRUE(user.accept());
                std::optional<unsigned long> question;
                ASSERT_TRUE(wait_for([&] { return (question = user.overwrite_question()).has_value(); }, 20s))
                    << "the dialog did not ask before replacing";
                EXPECT_EQ(read_file(downloads() / target), contents[target]);
                EXPECT_EQ(in_downloads(), expected);
                ASSERT_TRUE(user.replace(*question));
                break;
            }
            case Answer::DeclineReplacing: {
                ASSERT_TRUE(user.accept());
                std::optional<unsigned long> question;
                ASSERT_TRUE(wait_for([&] { return (question = user.overwrite_question()).has_value(); }, 20s))
                    << "the dialog did not ask before replacing";
                ASSERT_TRUE(user.keep(*question));
                ASSERT_TRUE(wait_for([&] { return !user.overwrite_question(); }, 20s));
                ASSERT_TRUE(user.cancel());
                break;
            }
            case Answer::Cancel: ASSERT_TRUE(user.cancel()); break;
        }
        const bool cancelled = step.answer == Answer::Cancel || step.answer == Answer::DeclineReplacing;

        if (step.cut) {
            // The transfer is under way into its partial file; then the
            // connection drops.
            EXPECT_TRUE(wait_for([&] { return in_downloads() != expected; }, 20s));
            signal(std::string(step.name) + "-cut");
        } else if (step.hold) {
            // Under way into its partial file, which is all there is of it
            // (the chosen name stays free) while the page goes on.
            EXPECT_TRUE(wait_for(
                [&] { return in_downloads() != expected && only_partial_files_besides(expected); }, 20s))
                << json(in_downloads()).dump();
            held[step.name] = {target, step.body};
            signal(step.name);
            continue;
        } else if (!cancelled) {
            expected.insert(target);
            contents[target] = step.body;
        }
        if (cancelled) {
            EXPECT_TRUE(wait_for([&] { return !test::find_file_chooser(run_.display()); }, 20s));
        }
        // A held download's partial file is there as well until it ends.
        EXPECT_TRUE(wait_for(
            [&] { return held.empty() ? in_downloads() == expected : only_partial_files_besides(expected); }, 30s))
            << json(in_downloads()).dump() << "\n" << diagnostics();
        if (step.releases != nullptr) {
            const auto [chosen, body] = held.at(step.releases);
            EXPECT_EQ(read_file(downloads() / chosen), contents[chosen]) << "the later download's file";
            signal(std::string(step.releases) + "-hold");
            held.erase(step.releases);
            const std::string other = fs::path(chosen).stem().string() + " (2)" + fs::path(chosen).extension().string();
            expected.insert(other);
            contents[other] = body;
            EXPECT_TRUE(wait_for([&] { return in_downloads() == expected; }, 30s))
                << json(in_downloads()).dump() << "\n" << diagnostics();
        }
        signal(step.name);
    }
    ASSERT_TRUE(wait_for([&] { return run_.reported("done"); }, 30s)) << diagnostics();

    // Exactly the files the user saved, each with its own bytes; no partial
    // file and nothing of the cancelled or failed downloads.
    EXPECT_EQ(in_downloads(), expected);
    for (const auto& [name, content] : contents) EXPECT_EQ(read_file(downloads() / name), content) << name;

    ASSERT_TRUE(test::wait_until([&] { return run_.close_main_window(); }, 10s));
    EXPECT_EQ(shell_->wait_for_exit(30s), 0) << diagnostics();
}

// The program ends while a download is under way (its window is closed):
// the transfer ends with it, and its partial file goes too.
TEST_F(DownloadsEndToEnd, ADownloadUnderWayWhenTheProgramEndsLeavesNothing) {
    start(json::array({{{"name", "held"},
                        {"kind", "attachment"},
                        {"file", "unfinished.bin"},
                        {"body", std::string(4000, 'z')},
                        {"hold", "held-hold"}}}));
    ASSERT_TRUE(wait_for([&] { return calling() == "held"; }, 90s)) << diagnostics();
    std::optional<unsigned long> dialog;
    ASSERT_TRUE(wait_for([&] { return (dialog = test::find_file_chooser(run_.display())).has_value(); }, 20s))
        << diagnostics();
    ASSERT_TRUE(test::FileChooserUser(run_.display(), *dialog).accept());
    ASSERT_TRUE(wait_for([&] { return !in_downloads().empty(); }, 20s)) << diagnostics();

    ASSERT_TRUE(test::wait_until([&] { return run_.close_main_window(); }, 10s));
    EXPECT_EQ(shell_->wait_for_exit(30s), 0) << diagnostics();
    EXPECT_EQ(in_downloads(), std::set<std::string>{});
}

}  // namespace
}  // namespace fennic
