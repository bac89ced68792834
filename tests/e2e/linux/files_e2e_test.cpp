// Saving files, picking folders and opening folders and links end to end:
// the real executable in a real window on the test's own X display, a test
// page served by the fixture server that calls the commands one after the
// other and reports every reply. The save dialog and the folder picker are
// the real GTK dialogs; the test answers them from the keyboard. The
// "default handler" for opening is a recording script registered in a
// private set of XDG folders, or nothing at all, as on a bare machine.
#include <glib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "commands/auto_save_target.h"
#include "commands/payload.h"
#include "support/linux/default_handlers.h"
#include "support/gtk/file_chooser_user.h"
#include "support/file_tree.h"
#include "support/linux/program_run.h"

namespace fennic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using test::read_file;

std::string base64(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string result(text);
    g_free(text);
    return result;
}

std::string uri_component(const std::string& text) {
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

// Every byte value once: a payload that only comes back whole if nothing on
// the way treats it as text.
std::string all_byte_values() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The page's replies as compact JSON text, members in the order the page
// received them.
std::string text_of(const ordered_json& value) { return value.dump(); }

class FilesEndToEnd : public ::testing::Test {
protected:
    FilesEndToEnd() {
        for (const char* sub : {"home", "data", "config/gtk-3.0", "scratch"}) fs::create_directories(run_ / sub);
        // This user keeps no list of recent files, so the folder picker
        // opens on a folder rather than on that list (where its Open button
        // stays insensitive to a typed location), whatever earlier saves did.
        test::write_file(run_.config_home() / "gtk-3.0/settings.ini", "[Settings]\ngtk-recent-files-enabled=false\n");
    }

    fs::path scratch() const { return run_ / "scratch"; }

    // Starts the program on the page that runs `calls` ({name, command,
    // args} each), with the private folders of this test plus `extra`.
    void start(const json& calls, const test::EnvList& extra) {
        test::EnvList env = {
            {"HOME", run_.home().string()},
            {"GSETTINGS_BACKEND", "memory"},
            {"NO_AT_BRIDGE", "1"},
            {"LC_ALL", "C"},
            {"LANGUAGE", ""},
            {"FIXTURE_START_PAGE", "/pages/calls.html?calls=" + uri_component(calls.dump())},
        };
        env.insert(env.end(), extra.begin(), extra.end());
        shell_ = run_.launch(test::Launch().env(env).capture_output());
    }

    std::optional<json> report(const std::string& name) const { return run_.report(name); }
    // The call the page is waiting for: the last one it announced.
    std::string calling() const {
        const auto announced = run_.report("calling");
        return announced ? (*announced)["step"].get<std::string>() : std::string();
    }
    // Stops early when the page failed or the program has ended.
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
        return test::wait_until([&] { return condition() || report("error") || shell_->wait_for_exit(0ms); }, limit) &&
               condition();
    }
    std::optional<json> wait_for_report(const std::string& name, std::chrono::milliseconds limit) const {
        std::optional<json> found;
        wait_for([&] { return (found = report(name)).has_value(); }, limit);
        return found;
    }

    std::string diagnostics() const { return run_.diagnostics(); }

    // Closes the main window as its close button would; the program ends
    // normally.
    void close_program() {
        ASSERT_TRUE(test::wait_until([&] { return run_.close_main_window(); }, 10s));
        EXPECT_EQ(shell_->wait_for_exit(30s), 0) << diagnostics();
    }

    test::ProgramRun run_;
    std::unique_ptr<test::ChildProcess> shell_;
};

// What the user does once the dialog is up.
enum class Answer { Accept, TypeNameAndAccept, TypeFolderAndAccept, Cancel };

struct DialogStep {
    const char* name;
    const char* command;
    json args;
    Answer answer;
    std::string typed;       // the name, or the folder's path
    ordered_json expected;   // the reply value, members in order
};

TEST_F(FilesEndToEnd, SaveFileAndSelectFolderThroughTheRealDialogs) {
    const fs::path dir = scratch();
    for (const char* sub : {"Typed", "Folder A", "Exports", "Cancel", "Bad", "Picked & Co 50%"}) {
        fs::create_directories(dir / sub);
    }
    const std::string bytes = all_byte_values();
    const std::string typed_name = "typed name & 50% 'q'.bin";
    const auto bad_payload = commands::decode_payload("aGVsbG8");
    ASSERT_FALSE(bad_payload.ok());

    const auto saved = [](const fs::path& path) {
        return ordered_json{{"success", true}, {"filePath", path.string()}, {"cancelled", nullptr}, {"error", nullptr}};
    };
    const DialogStep steps[] = {
        // The user replaces the proposed name; the payload's bytes arrive
        // unchanged behind a data-URL header.
        {"save-typed-name", "save_file",
         {{"data", "data:application/octet-stream;base64," + base64(bytes)},
          {"filename", "proposed.bin"},
          {"defaultPath", (dir / "Typed").string()}},
         Answer::TypeNameAndAccept, typed_name, saved(dir / "Typed" / typed_name)},
        // An existing folder: the dialog opens there proposing `filename`,
        // so accepting the proposal writes exactly there.
        {"save-default-folder", "save_file",
         {{"data", "aGVsbG8="}, {"filename", "report one.txt"}, {"defaultPath", (dir / "Folder A").string()}},
         Answer::Accept, "", saved(dir / "Folder A" / "report one.txt")},
        // A file in an existing folder: opens in that folder proposing the
        // file's name, whatever `filename` says.
        {"save-default-file", "save_file",
         {{"data", " x,iVBORw0KGgo= "}, {"filename", "ignored.txt"},
          {"defaultPath", (dir / "Exports" / "report.pdf").string()}},
         Answer::Accept, "", saved(dir / "Exports" / "report.pdf")},
        // Cancelled: nothing is decoded, so a bad payload does not matter.
        {"save-cancelled", "save_file",
         {{"data", "%%% not base64 %%%"}, {"filename", "never.txt"}, {"defaultPath", (dir / "Cancel").string()}},
         Answer::Cancel, "",
         {{"success", false}, {"filePath", nullptr}, {"cancelled", true}, {"error", nullptr}}},
        // Accepted with a bad payload: the decoder's message comes after the
        // dialog has closed, and nothing is written.
        {"save-bad-payload", "save_file",
         {{"data", "aGVsbG8"}, {"filename", "bad.txt"}, {"defaultPath", (dir / "Bad").string()}},
         Answer::Accept, "",
         {{"success", false}, {"filePath", nullptr}, {"cancelled", nullptr}, {"error", bad_payload.error()}}},
        {"select-folder-picked", "select_folder", json::object(), Answer::TypeFolderAndAccept,
         (dir / "Picked & Co 50%").string() + "/",
         {{"success", true}, {"path", (dir / "Picked & Co 50%").string()}, {"cancelled", nullptr}, {"error", nullptr}}},
        {"select-folder-cancelled", "select_folder", json::object(), Answer::Cancel, "",
         {{"success", false}, {"path", nullptr}, {"cancelled", true}, {"error", nullptr}}},
    };

    json calls = json::array();
    for (const auto& step : steps) calls.push_back({{"name", step.name}, {"command", step.command}, {"args", step.args}});
    start(calls, {});

    std::optional<unsigned long> previous;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(wait_for([&] { return calling() == step.name; }, 90s)) << diagnostics();
        // The dialog of this call, not the one just closed.
        std::optional<unsigned long> dialog;
        ASSERT_TRUE(wait_for([&] { return (dialog = test::find_file_chooser(run_.display())) && dialog != previous; }, 30s))
            << diagnostics();
        previous = dialog;
        // The page's call holds the event loop until the dialog closes.
        EXPECT_FALSE(report(step.name).has_value());

        const test::FileChooserUser user(run_.display(), *dialog);
        switch (step.answer) {
            case Answer::Accept: ASSERT_TRUE(user.accept()); break;
            case Answer::TypeNameAndAccept: ASSERT_TRUE(user.type_name_and_accept(step.typed)); break;
            case Answer::TypeFolderAndAccept: ASSERT_TRUE(user.type_location_and_accept(step.typed)); break;
            case Answer::Cancel: ASSERT_TRUE(user.cancel()); break;
        }
        const auto reply = wait_for_report(step.name, 30s);
        ASSERT_TRUE(reply.has_value()) << diagnostics();
        ASSERT_EQ((*reply)["ok"], true) << reply->dump();
        EXPECT_EQ((*reply)["text"], text_of(step.expected));
    }
    ASSERT_TRUE(wait_for_report("done", 30s).has_value()) << diagnostics();

    // Exactly the accepted saves were written, with their bytes; the
    // cancelled and the failed ones left nothing, not even a temporary file.
    EXPECT_EQ(test::list_tree(dir),
              (std::set<std::string>{"Typed", "Typed/" + typed_name, "Folder A", "Folder A/report one.txt", "Exports",
                                     "Exports/report.pdf", "Cancel", "Bad", "Picked & Co 50%"}));
    EXPECT_EQ(read_file(dir / "Typed" / typed_name), bytes);
    EXPECT_EQ(read_file(dir / "Folder A" / "report one.txt"), "hello");
    EXPECT_EQ(read_file(dir / "Exports" / "report.pdf"), kPngSignature);

    close_program();
}

TEST_F(FilesEndToEnd, OpenedTargetsReachTheDefaultHandlerAsExactlyOneItemAndAutoSaveCreatesFolders) {
    const fs::path dir = scratch();
    const std::vector<std::string> folders = {
        (dir / "Plain").string(),
        (dir / "My Files & Co %20 %s 'single' \"double\" $(id) `id` ;|<>").string(),
    };
    for (const auto& folder : folders) fs::create_directories(folder);
    const std::vector<std::string> urls = {
        "https://example.invalid/search?q=a%20b&lang=en&page=2",
        "https://example.invalid/p?a='1'&b=\"2\"&c=$(id)&d=%25&e=`id`;x",
    };
    // The user's folders as xdg-user-dirs writes them; this account has no
    // Videos folder.
    test::write_file(run_.config_home() / "user-dirs.dirs",
                     "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n"
                     "XDG_DOCUMENTS_DIR=\"$HOME/Docs & Notes\"\n"
                     "XDG_PICTURES_DIR=\"" + (dir / "Pictures").string() + "\"\n");
    const std::string bytes = all_byte_values();
    const fs::path new_folder = dir / "new folder" / "deeper";
    const auto refused = commands::auto_save_target(new_folder.string(), "../escape.bin");
    ASSERT_FALSE(refused.ok());

    json calls = json::array();
    std::map<std::string, ordered_json> expected;
    const ordered_json opened = {{"success", true}, {"error", nullptr}};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string name = "open-folder-" + std::to_string(i);
        calls.push_back({{"name", name}, {"command", "open_folder"}, {"args", {{"folderPath", folders[i]}}}});
        expected[name] = opened;
    }
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string name = "open-url-" + std::to_string(i);
        calls.push_back({{"name", name}, {"command", "open_external_url"}, {"args", {{"url", urls[i]}}}});
        expected[name] = opened;
    }
    calls.push_back({{"name", "auto-save-new-folder"},
                     {"command", "auto_save_file"},
                     {"args", {{"data", base64(bytes)}, {"folder", new_folder.string()}, {"filename", "sub/out 1.bin"}}}});
    expected["auto-save-new-folder"] = {
        {"success", true}, {"filePath", (new_folder / "sub" / "out 1.bin").string()}, {"error", nullptr}};
    calls.push_back({{"name", "auto-save-escape"},
                     {"command", "auto_save_file"},
                     {"args", {{"data", base64(bytes)}, {"folder", new_folder.string()}, {"filename", "../escape.bin"}}}});
    expected["auto-save-escape"] = {{"success", false}, {"filePath", nullptr}, {"error", refused.error()}};
    calls.push_back({{"name", "default-save-paths"}, {"command", "get_default_save_path"}, {"args", json::object()}});
    expected["default-save-paths"] = {{"documents", (run_.home() / "Docs & Notes").string()},
                                      {"pictures", (dir / "Pictures").string()},
                                      {"videos", ""},
                                      {"desktop", (run_.home() / "Desk top").string()}};

    start(calls, test::private_desktop(run_.dir(), true));
    ASSERT_TRUE(wait_for_report("done", 120s).has_value()) << diagnostics();
    for (const auto& [name, value] : expected) {
        const auto reply = report(name);
        ASSERT_TRUE(reply.has_value()) << name;
        ASSERT_EQ((*reply)["ok"], true) << reply->dump();
        EXPECT_EQ((*reply)["text"], text_of(value)) << name;
    }

    // Each target was one launch with exactly one argument, the target as
    // the page sent it.
    std::vector<std::vector<std::string>> wanted;
    for (const auto& target : folders) wanted.push_back({target});
    for (const auto& target : urls) wanted.push_back({target});
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::vector<std::string>> received;
    test::wait_until([&] { return (received = test::recorded_launches(run_.dir())).size() >= wanted.size(); }, 30s);
    EXPECT_EQ(received, wanted);

    // The new folders were made for the saved file; the refused name wrote
    // nothing, inside or outside.
    EXPECT_EQ(read_file(new_folder / "sub" / "out 1.bin"), bytes);
    EXPECT_EQ(test::list_tree(dir / "new folder"),
              (std::set<std::string>{"deeper", "deeper/sub", "deeper/sub/out 1.bin"}));

    close_program();
}

TEST_F(FilesEndToEnd, WithoutAnyHandlerTheSystemsTextReachesThePage) {
    // A bare machine: no application is registered for anything.
    const fs::path folder = scratch() / "Exports & 50%";
    fs::create_directories(folder);
    const json calls = {
        {{"name", "open-folder"}, {"command", "open_folder"}, {"args", {{"folderPath", folder.string()}}}},
        {{"name", "open-missing-folder"},
         {"command", "open_folder"},
         {"args", {{"folderPath", (scratch() / "missing folder").string()}}}},
        {{"name", "open-url"}, {"command", "open_external_url"}, {"args", {{"url", "https://example.invalid/?a=1&b=2"}}}},
    };
    const auto failed = [](const std::string& text) { return ordered_json{{"success", false}, {"error", text}}; };
    const std::map<std::string, ordered_json> expected = {
        {"open-folder", failed("No application is registered as handling this file")},
        {"open-missing-folder", failed("Error when getting information for file \xE2\x80\x9C" +
                                       (scratch() / "missing folder").string() +
                                       "\xE2\x80\x9D: No such file or directory")},
        {"open-url", failed("Operation not supported")},
    };
    start(calls, test::private_desktop(run_.dir(), false));
    ASSERT_TRUE(wait_for_report("done", 120s).has_value()) << diagnostics();
    for (const auto& [name, value] : expected) {
        const auto reply = report(name);
        ASSERT_TRUE(reply.has_value()) << name;
        ASSERT_EQ((*reply)["ok"], true) << reply->dump();
        EXPECT_EQ((*reply)["text"], text_of(value)) << name;
    }
    EXPECT_EQ(test::list_tree(scratch()), std::set<std::string>{"Exports & 50%"}) << "nothing may be created";
    close_program();
}

}  // namespace
}  // namespace fennic
