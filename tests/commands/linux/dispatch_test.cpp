// dispatch_command: exact names, arguments decoded by key in order, the
// first bad argument named, and result objects written compactly with their
// members in order and nulls present. The commands' real code runs; only
// their services are fakes: dialogs that answer as the test says, an opener
// and purge steps that record.
#include "commands/dispatch.h"

#include <cstring>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "app/app_names.h"
#include "commands/command_table.h"
#include "commands/payload.h"
#include "shell/recording_app.h"
#include "support/temp_dir.h"

namespace fennic::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ReplyLog;

// What the fake services were asked, in order.
using Log = std::vector<std::string>;

// Gives the same prepared answer to both questions. An empty answer stands for a user who
// cancelled, which select_folder reports as "cancelled":true.
class FakeDialogs final : public sys::Dialogs {
public:
    FakeDialogs(Log& log, std::optional<fs::path> answer) : log_(log), answer_(std::move(answer)) {}
    std::optional<fs::path> choose_save_path(const sys::SaveDialogRequest& request) override {
        // Only the proposed name is recorded. With a defaultPath of {tmp}/x.txt the cases expect
        // x.txt here instead of the filename argument.
        log_.push_back("choose_save_path(" + request.proposed_name + ")");
        return answer_;
    }
    std::optional<fs::path> choose_folder() override {
        log_.push_back("choose_folder()");
        return answer_;
    }

private:
    // A reference, so that dialogs made at different times write to one log; the log must outlive
    // them.
    Log& log_;
    std::optional<fs::path> answer_;
};

// Fails for web addresses, as a system without a browser does.
class RecordingOpener final : public sys::Opener {
public:
    explicit RecordingOpener(Log& log) : log_(log) {}
    Result<void> open(const std::string& target) override {
        // Recorded before the outcome is decided, so a refused address still appears in the log.
        log_.push_back("open(" + target + ")");
        if (target.starts_with("https:")) return make_error("Operation not supported");
        return {};
    }

private:
    Log& log_;
};

// A temporary home for the store and the saved files, the fake services
// and the application handle.
struct Program {
    // Must stay the first member: the two environment settings below are built from its path, and
    // members are destroyed in reverse, so the folder outlives them.
    test::TempDir tmp;
    // Keeps the storage commands away from the user's own data. The folder is only named here, not
    // created, which the checks for an empty tmp rely on.
    test::ScopedEnv data{"XDG_DATA_HOME", (tmp / "data").c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").c_str()};
    test::FakeApp app;
    Log log;
    // What the dialogs answer.
    std::optional<fs::path> chosen;
    // Declared after log because it keeps a reference to it.
    RecordingOpener opener{log};
    CommandServices services;

    Program() {
        services.dialogs = [this](shell::App&) { return std::make_unique<FakeDialogs>(log, chosen); };
        services.opener = &opener;
        services.storage_folder = "Orrel-Notes";
        services.purge.stop_server = [this] { log.push_back("stop_server()"); };
        services.purge.folders = [](const shell::App&) { return PurgeFolders{}; };  // nothing to purge
        services.purge.start_helper = [this](const std::vector<fs::path>&, std::int64_t) -> Result<void> {
            log.push_back("start_helper()");
            return {};
        };
    }

    // handled is what dispatch_command returned; log holds the reply. They are separate because a
    // command can be recognised and still answer with an error.
    struct Answer {
        bool handled = false;
        ReplyLog log;
    };
    // A payload given as decoded takes the place of the `data` key, which args then leaves out.
    Answer dispatch(const std::string& name, const json& args,
                    std::optional<shell::DecodedArgument> decoded = std::nullopt) {
        // A new log for each call, so the count of answers belongs to this call alone.
        Answer answer;
        shell::Call call{name, args, answer.log.reply(), nullptr, std::move(decoded)};
        answer.handled = dispatch_command(services, app, call);
        return answer;
    }
};

// "{tmp}" in a case stands for the test's temporary folder.
std::string in_tmp(std::string text, const fs::path& tmp) {
    // Searches again after each replacement until none is left, so text may hold the mark several
    // times; 5 is the mark's length. The folder's own path must not contain the mark, or the loop
    // would not end.
    for (std::size_t at; (at = text.find("{tmp}")) != std::string::npos;) text.replace(at, 5, tmp.string());
    return text;
}
// Works on a copy and replaces only strings at the top level. Numbers, nulls and nested objects
// pass unchanged, so cases with arguments of the wrong type keep them.
json in_tmp(const json& args, const fs::path& tmp) {
    json replaced = args;
    for (auto& [key, value] : replaced.items()) {
        if (value.is_string()) value = in_tmp(value.get<std::string>(), tmp);
    }
    return replaced;
}

// Spells the expected message in one place for wrong types and missing keys alike, so a change of
// wording is made here and not in each row.
std::string arg_error(const std::string& key, const std::string& command, const std::string& what) {
    return "invalid argument `" + key + "` of command `" + command + "`: " + what;
}
// The key appears twice: for `data` of `save_file` the text is "invalid argument `data` of command
// `save_file`: the command is missing the required key `data`".
std::string missing(const std::string& key, const std::string& command) {
    return arg_error(key, command, "the command is missing the required key `" + key + "`");
}

TEST(DispatchCommand, DecodesEachCommandsArgumentsAndWritesItsResult) {
    // Some rows are wrong in more than one way to fix which fault wins. With data 1, filename 2
    // and defaultPath 3 only data is named. With data "x" and no filename the missing key is
    // reported, although "x" is no valid base64 either: arguments are checked before the payload
    // is decoded.
    const struct {
        const char* command;
        json args;
        // Compared as a whole, so an extra, missing or reordered request fails the row. Empty
        // means that no service may be asked.
        Log asked;              // of the services
        // Tells whether the call was answered with a result, not whether the command succeeded. An
        // address that cannot be opened is still ok, with "success":false inside the result; only
        // bad arguments make it false.
        bool ok;
        // Compared as text and not as parsed JSON, because the order of members and the written
        // nulls are part of what is checked.
        std::string text;       // the reply value as JSON text, or the error
        const char* written;    // a file below {tmp} and its content; null: none looked at
        const char* content;
    } cases[] = {
        // save_file: data, filename, then the optional defaultPath.
        {"save_file", {{"data", "aGk="}, {"filename", "a.png"}}, {"choose_save_path(a.png)"}, true,
         R"({"success":true,"filePath":"{tmp}/chosen","cancelled":null,"error":null})", "chosen", "hi"},
        {"save_file", {{"data", "aGk="}, {"filename", "a.png"}, {"defaultPath", nullptr}}, {"choose_save_path(a.png)"},
         true, R"({"success":true,"filePath":"{tmp}/chosen","cancelled":null,"error":null})", "chosen", "hi"},
        {"save_file", {{"data", ""}, {"filename", "b.txt"}, {"defaultPath", "{tmp}/x.txt"}},
         {"choose_save_path(x.txt)"}, true,
         R"({"success":true,"filePath":"{tmp}/chosen","cancelled":null,"error":null})", "chosen", ""},
        {"save_file", {{"data", "AA=="}, {"filename", "a"}, {"defaultPath", 5}}, {}, false,
         arg_error("defaultPath", "save_file", "expected a string or null, found number"), nullptr, nullptr},
        {"save_file", json::object(), {}, false, missing("data", "save_file"), nullptr, nullptr},
        {"save_file", {{"filename", "a"}}, {}, false, missing("data", "save_file"), nullptr, nullptr},
        {"save_file", {{"data", "x"}}, {}, false, missing("filename", "save_file"), nullptr, nullptr},
        {"save_file", {{"data", nullptr}, {"filename", "a"}}, {}, false,
         arg_error("data", "save_file", "expected a string, found null"), nullptr, nullptr},
        {"save_file", {{"data", 1}, {"filename", 2}, {"defaultPath", 3}}, {}, false,
         arg_error("data", "save_file", "expected a string, found number"), nullptr, nullptr},
        {"save_file", {{"data", "x"}, {"filename", {"a"}}}, {}, false,
         arg_error("filename", "save_file", "expected a string, found array"), nullptr, nullptr},
        // auto_save_file: data, folder, filename.
        {"auto_save_file", {{"data", "aGk="}, {"folder", "{tmp}/auto"}, {"filename", "n"}}, {}, true,
         R"({"success":true,"filePath":"{tmp}/auto/n","error":null})", "auto/n", "hi"},
        {"auto_save_file", {{"data", "AA=="}, {"filename", "n"}}, {}, false, missing("folder", "auto_save_file"),
         nullptr, nullptr},
        {"auto_save_file", {{"data", "AA=="}, {"folder", nullptr}, {"filename", nullptr}}, {}, false,
         arg_error("folder", "auto_save_file", "expected a string, found null"), nullptr, nullptr},
        // Commands without arguments ignore whatever they are given.
        {"select_folder", {{"x", {{"y", 2}}}}, {"choose_folder()"}, true,
         R"({"success":false,"path":null,"cancelled":true,"error":null})", nullptr, nullptr},
        {"read_app_storage", {{"key", 5}}, {}, true, R"({"success":true,"entries":{},"error":null})", nullptr,
         nullptr},
        {"purge_local_data_and_quit", json::object(), {"stop_server()"}, true,
         R"({"success":false,"error":"No cleanup targets found"})", nullptr, nullptr},
        // One-string commands; strings pass untouched.
        {"open_folder", {{"folderPath", " /with space/ "}}, {"open( /with space/ )"}, true,
         R"({"success":true,"error":null})", nullptr, nullptr},
        {"open_folder", {{"folder_path", "/tmp"}}, {}, false, missing("folderPath", "open_folder"), nullptr, nullptr},
        {"open_folder", {{"FolderPath", "/tmp"}}, {}, false, missing("folderPath", "open_folder"), nullptr, nullptr},
        {"open_external_url", {{"url", "https://example.com/?q=1"}}, {"open(https://example.com/?q=1)"}, true,
         R"({"success":false,"error":"Operation not supported"})", nullptr, nullptr},
        {"open_external_url", {{"url", true}}, {}, false,
         arg_error("url", "open_external_url", "expected a string, found boolean"), nullptr, nullptr},
        {"write_app_storage_item", {{"key", "   "}, {"value", ""}, {"extra", {{"nested", true}}}}, {}, true,
         R"({"success":false,"error":"Storage key is required"})", nullptr, nullptr},
        {"write_app_storage_item", {{"value", "v"}}, {}, false, missing("key", "write_app_storage_item"), nullptr,
         nullptr},
        {"write_app_storage_item", {{"key", "k"}}, {}, false, missing("value", "write_app_storage_item"), nullptr,
         nullptr},
        {"write_app_storage_item", {{"key", "k"}, {"value", {{"a", 1}}}}, {}, false,
         arg_error("value", "write_app_storage_item", "expected a string, found object"), nullptr, nullptr},
        {"remove_app_storage_item", {{"key", "k"}}, {}, true, R"({"success":true,"error":null})", nullptr, nullptr},
        {"remove_app_storage_item", {{"key", nullptr}}, {}, false,
         arg_error("key", "remove_app_storage_item", "expected a string, found null"), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // A new home and log for each row, so nothing stored or saved by one row can reach the
        // next.
        Program program;
        // Only select_folder is cancelled; the save dialog gets a path below tmp. Building a
        // std::string makes this a comparison of characters, where two const char pointers would
        // compare addresses.
        program.chosen = c.command == std::string("select_folder") ? std::nullopt
                                                                   : std::optional(program.tmp / "chosen");
        const auto answer = program.dispatch(c.command, in_tmp(c.args, program.tmp.path()));
        // Uses the arguments before {tmp} is replaced, so the label reads the same in each run.
        const std::string label = std::string(c.command) + " " + c.args.dump();
        EXPECT_TRUE(answer.handled) << label;
        // Exactly one reply: none would leave the caller waiting, and a second would answer a call
        // that is already settled.
        EXPECT_EQ(answer.log.answers, 1) << label;
        EXPECT_EQ(answer.log.ok, c.ok) << label << ": " << answer.log.text;
        // The expected text goes through the same replacement as the arguments, since the result
        // names the real path.
        EXPECT_EQ(answer.log.text, in_tmp(c.text, program.tmp.path())) << label;
        EXPECT_EQ(program.log, c.asked) << label;
        if (c.written != nullptr) {
            // The content shows that the payload was decoded: "aGk=" must arrive in the file as
            // "hi", not as its base64 text.
            EXPECT_EQ(test::read_file(program.tmp / c.written), c.content) << label;
        }
        // A refused call has changed nothing: no dialog, no file, no store.
        if (!c.ok) {
            // The store's folders would lie below tmp too, so this one check covers saved files
            // and storage alike.
            EXPECT_TRUE(fs::is_empty(program.tmp.path())) << label;
        }
    }
}

TEST(DispatchCommand, StringsReachTheCommandsByteForByte) {
    Program program;
    const std::string key = std::string("k\0y\xe2\x80\x83z", 7);  // a NUL and an em space inside
    const std::string value = "line\nbreak \"quoted\" \xf0\x9f\x90\xa6";
    ASSERT_TRUE(program.dispatch("write_app_storage_item", {{"key", key}, {"value", value}}).log.ok);
    EXPECT_TRUE(fs::is_regular_file(program.tmp / "data" / "Orrel-Notes" / "state" / "local-storage-state.json"))
        << "the store lies in the services' storage folder";
    const auto read = program.dispatch("read_app_storage", json::object());
    ASSERT_TRUE(read.log.ok) << read.log.text;
    EXPECT_EQ(json::parse(read.log.text)["entries"], (json{{key, value}}));
    ASSERT_TRUE(program.dispatch("open_folder", {{"folderPath", value}}).log.ok);
    EXPECT_EQ(program.log, Log{"open(" + value + ")"});
}

// The page receives the stored entries in the byte order of their keys,
// whatever order they were written in: the reply's exact bytes.
TEST(DispatchCommand, TheStoresEntriesAreReadInTheByteOrderOfTheirKeys) {
    Program program;
    const std::pair<const char*, const char*> written[] = {
        {"b", "lower b"}, {"\xC3\xA9", "e acute"}, {"a b", "blank"}, {"9", "nine"},
        {"B", "upper"},   {"a", "lower a"},         {"10", "ten"},
    };
    for (const auto& [key, value] : written) {
        ASSERT_TRUE(program.dispatch("write_app_storage_item", {{"key", key}, {"value", value}}).log.ok);
    }
    const auto read = program.dispatch("read_app_storage", json::object());
    ASSERT_TRUE(read.log.ok) << read.log.text;
    EXPECT_EQ(read.log.text, "{\"success\":true,\"entries\":{\"10\":\"ten\",\"9\":\"nine\",\"B\":\"upper\","
                             "\"a\":\"lower a\",\"a b\":\"blank\",\"b\":\"lower b\",\"\xC3\xA9\":\"e acute\"},"
                             "\"error\":null}");
}

// A payload decoded as it arrived stands for the `data` argument, in its
// place among the arguments: its bytes are written, or its decoder's error
// is the command's.
TEST(DispatchCommand, APayloadDecodedAsItArrivedReachesTheCommand) {
    // Plays the part of the transport for one argument and delivers the text in one piece. It does
    // not loop, so the first space must hold the whole text; the longest used here has 10 bytes.
    const auto decoded = [](const std::string& text) {
        // The rows for auto_save_file use this decoder too; only the argument name and the length
        // vary the request elsewhere in the test.
        auto decoder = command_argument_decoder("save_file", "data", text.size());
        const auto space = decoder->space();
        std::memcpy(space.data(), text.data(), text.size());
        decoder->commit(text.size());
        // The decoder is handed over with its text committed but finish() not yet called, so a
        // fault in the payload shows only once the command is dispatched.
        return shell::DecodedArgument{"data", std::move(decoder)};
    };
    const struct {
        std::string command;
        // Leaves out `data`. Were the decoded payload not taken for it, each row would end with
        // the error for a missing `data` key.
        json args;
        std::string text;  // of the payload
        // A payload that cannot be decoded still gives true: "aG*=" is reported inside the result
        // with "success":false. The missing folder in the last row gives false, although its
        // payload is good.
        bool ok;
        std::string reply;
        const char* written;  // the file below {tmp} that holds "hi"; null: none is written
    } cases[] = {
        {"save_file", {{"filename", "a.png"}}, "data:,aGk=", true,
         R"({"success":true,"filePath":"{tmp}/chosen","cancelled":null,"error":null})", "chosen"},
        {"auto_save_file", {{"folder", "{tmp}/auto"}, {"filename", "n"}}, "aG*=", true,
         R"({"success":false,"filePath":null,"error":"Failed to decode file payload: invalid symbol '*' (0x2A) at offset 2"})",
         nullptr},
        // The arguments after it are still checked in order.
        {"auto_save_file", {{"filename", "n"}}, "aGk=", false, missing("folder", "auto_save_file"), nullptr},
    };
    for (const auto& c : cases) {
        Program program;
        // Answers the save dialog; the rows for auto_save_file name their folder in the arguments.
        program.chosen = program.tmp / "chosen";
        const auto answer = program.dispatch(c.command, in_tmp(c.args, program.tmp.path()), decoded(c.text));
        EXPECT_EQ(answer.log.ok, c.ok) << c.command;
        EXPECT_EQ(answer.log.text, in_tmp(c.reply, program.tmp.path())) << c.command;
        if (c.written != nullptr) {
            EXPECT_EQ(test::read_file(program.tmp / c.written), "hi") << c.command;
        } else {
            // Also means that {tmp}/auto was not created: a faulty payload or a missing argument
            // must stop the command before it touches the disk.
            EXPECT_TRUE(fs::is_empty(program.tmp.path())) << c.command;
        }
    }
}

TEST(DispatchCommand, OnlyExactNamesAreRecognisedAndOthersAreLeftUnanswered) {
    // Near misses in case, blanks, separators and a trailing line break, so that no trimming or
    // folding of names can slip in unnoticed.
    for (const char* name : {"Save_file", "save_file ", " save_file", "save-file", "SAVE_FILE", "savefile",
                             "read_app_storage\n", "", "plugin:app|version", "dispatch_command"}) {
        Program program;
        const auto answer = program.dispatch(name, json::object());
        // False tells the caller that the name is not among these commands.
        EXPECT_FALSE(answer.handled) << '"' << name << '"';
        EXPECT_TRUE(program.log.empty()) << name;
    }
    // Takes the names from the table itself, so a command added there is covered without a change
    // here.
    for (const CommandEntry& entry : command_table()) {
        Program program;
        // No arguments are given: commands that need some answer with an error, the others run
        // against the fakes. Both must give one reply.
        const auto answer = program.dispatch(std::string(entry.name), json::object());
        EXPECT_TRUE(answer.handled) << entry.name;
        EXPECT_EQ(answer.log.answers, 1) << entry.name;
    }
}

// The one description of the page commands (src/commands/page_commands.json),
// which the page API's types come from.
json command_description() {
    std::ifstream in(fs::path(FENNIC_SOURCE_DIR) / "src/commands/page_commands.json");
    return json::parse(in);
}

// Whether a reply's member has the type the description writes for it.
bool has_described_type(const json& value, const std::string& type) {
    for (std::size_t from = 0; from <= type.size();) {
        const std::size_t bar = type.find(" | ", from);
        const std::string one = type.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if ((one == "boolean" && value.is_boolean()) || (one == "true" && value == true) ||
            (one == "string" && value.is_string()) || (one == "null" && value.is_null()) ||
            (one == "Record<string, string>" && value.is_object())) {
            return true;
        }
        if (bar == std::string::npos) break;
        from = bar + 3;
    }
    return false;
}

// The program answers to the commands the description names, in its order,
// reads each command's arguments by the keys and in the order it lists (a
// missing or mistyped one is named; the body does not run), and replies with
// the result object it gives the command, member by member. A command, an
// argument or a result member added on one side only fails here.
TEST(DispatchCommand, TheCommandsAreThoseOfTheirDescription) {
    const json description = command_description();
    std::vector<std::string> described;
    for (const json& command : description["commands"]) described.push_back(command["name"]);
    std::vector<std::string> table;
    for (const CommandEntry& entry : command_table()) table.emplace_back(entry.name);
    EXPECT_EQ(table, described);

    for (const json& command : description["commands"]) {
        const std::string name = command["name"];
        const json& args = command["args"];
        // Each argument in turn missing, then of the wrong type, behind
        // good values for the ones before it.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string key = args[i]["key"];
            const bool optional = args[i].value("optional", false);
            json before = json::object();
            for (std::size_t j = 0; j < i; ++j) before[args[j]["key"].get<std::string>()] = "x";
            json wrong = before;
            wrong[key] = 5;
            std::vector<std::pair<json, std::string>> refused = {
                {wrong, arg_error(key, name, optional ? "expected a string or null, found number"
                                                      : "expected a string, found number")}};
            if (!optional) refused.emplace_back(before, missing(key, name));
            for (const auto& [given, error] : refused) {
                Program program;
                program.chosen = program.tmp / "chosen";
                const auto answer = program.dispatch(name, given);
                EXPECT_FALSE(answer.log.ok) << name << " " << given.dump();
                EXPECT_EQ(answer.log.text, error) << name << " " << given.dump();
                EXPECT_TRUE(program.log.empty()) << name << " " << given.dump();
                EXPECT_TRUE(fs::is_empty(program.tmp.path())) << name << " " << given.dump();
            }
        }
        // Every argument given: the reply is the described result object.
        json given = json::object();
        for (const json& arg : args) given[arg["key"].get<std::string>()] = "x";
        Program program;
        program.chosen = program.tmp / "chosen";
        const auto answer = program.dispatch(name, given);
        ASSERT_TRUE(answer.log.ok) << name << ": " << answer.log.text;
        const Json reply = Json::parse(answer.log.text);
        const json& members = description["results"][command["result"].get<std::string>()];
        std::vector<std::string> member_names;
        for (const json& member : members) member_names.push_back(member[0]);
        std::vector<std::string> reply_names;
        for (const auto& [member, value] : reply.items()) reply_names.push_back(member);
        EXPECT_EQ(reply_names, member_names) << name << ": " << answer.log.text;
        for (const json& member : members) {
            const std::string member_name = member[0];
            const std::string type = member[1];
            if (!reply.contains(member_name)) continue;
            EXPECT_TRUE(has_described_type(reply[member_name], type))
                << name << "." << member_name << " is " << reply[member_name].dump() << ", described as " << type;
        }
    }
}

// Only the saving commands' `data` is taken apart as it arrives; every other
// raw argument, and every other command's, stays text.
TEST(DispatchCommand, OnlyTheSavingCommandsPayloadsHaveADecoder) {
    // The command and the argument must both match: these two pairs get a decoder, while the same
    // commands' other arguments and other commands' `data` get null.
    EXPECT_NE(command_argument_decoder("save_file", "data", 10), nullptr);
    EXPECT_NE(command_argument_decoder("auto_save_file", "data", 10), nullptr);
    EXPECT_EQ(command_argument_decoder("auto_save_file", "filename", 10), nullptr);
    EXPECT_EQ(command_argument_decoder("write_app_storage_item", "value", 10), nullptr);
    EXPECT_EQ(command_argument_decoder("plugin:app|version", "data", 10), nullptr);
    // The trailing blank must not be trimmed away, just as when the command is dispatched.
    EXPECT_EQ(command_argument_decoder("save_file ", "data", 10), nullptr);
}

// A main window whose dialogs answer with its own folder.
class DialogWindow final : public shell::Window {
public:
    // Stores the folder that its dialogs will answer with, which is how a test can tell from the
    // reply which window was asked.
    DialogWindow(Log& log, fs::path folder) : log_(log), folder_(std::move(folder)) {}
    const std::string& label() const override { return label_; }
    Result<void> unminimize() override { return {}; }
    Result<void> show() override { return {}; }
    Result<void> set_focus() override { return {}; }
    // Each call makes a new object with its own copy of the folder, while all of them write to the
    // one log.
    std::unique_ptr<sys::Dialogs> dialogs() const override { return std::make_unique<FakeDialogs>(log_, folder_); }

private:
    // A member because label() returns a reference, which must stay valid after the call.
    std::string label_ = "main";
    Log& log_;
    fs::path folder_;
};

// The program's services, made once, still ask the main window for its
// dialogs at each call: a window that replaced the first is the one asked.
TEST(DispatchCommand, TheProgramsHandlerAsksTheCurrentMainWindowForItsDialogs) {
    test::FakeApp app;
    Log log;
    const shell::CommandHandler handler = command_handler(program_services(app::app_names()));
    const auto select = [&] {
        ReplyLog reply;
        shell::Call call{"select_folder", json::object(), reply.reply(), nullptr};
        EXPECT_TRUE(handler(app, call));
        return reply.text;
    };
    app.main = std::make_unique<DialogWindow>(log, "/first");
    EXPECT_EQ(select(), R"({"success":true,"path":"/first","cancelled":null,"error":null})");
    app.main = std::make_unique<DialogWindow>(log, "/second");
    EXPECT_EQ(select(), R"({"success":true,"path":"/second","cancelled":null,"error":null})");
    EXPECT_EQ(log, (Log{"choose_folder()", "choose_folder()"}));
}

// The program's own services where they need no dialog, launcher or window.
TEST(DispatchCommand, TheProgramsHandlerAnswersThroughTheRealCommands) {
    test::TempDir tmp;
    test::ScopedEnv data("XDG_DATA_HOME", (tmp / "data").c_str());
    test::ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").c_str());
    test::FakeApp app;
    const shell::CommandHandler handler = command_handler(program_services(app::app_names()));
    const struct {
        const char* command;
        json args;
        std::string text;
    } cases[] = {
        {"write_app_storage_item", {{"key", "   "}, {"value", "v"}}, R"({"success":false,"error":"Storage key is required"})"},
        {"write_app_storage_item", {{"key", " colour "}, {"value", "teal"}}, R"({"success":true,"error":null})"},
        {"read_app_storage", {{"ignored", true}}, R"({"success":true,"entries":{"colour":"teal"},"error":null})"},
        {"remove_app_storage_item", {{"key", "colour"}}, R"({"success":true,"error":null})"},
        {"read_app_storage", json::object(), R"({"success":true,"entries":{},"error":null})"},
    };
    for (const auto& c : cases) {
        ReplyLog log;
        shell::Call call{c.command, c.args, log.reply(), nullptr};
        ASSERT_TRUE(handler(app, call)) << c.command;
        EXPECT_TRUE(log.ok) << c.command << ": " << log.text;
        EXPECT_EQ(log.text, c.text) << c.command << " " << c.args.dump();
    }
    EXPECT_TRUE(fs::is_regular_file(tmp / "data" / app::app_names().storage_folder / "state" /
                                    "local-storage-state.json"))
        << "the program's store lies in its app's storage folder";
    ReplyLog paths;
    shell::Call call{"get_default_save_path", {{"x", 1}}, paths.reply(), nullptr};
    ASSERT_TRUE(handler(app, call));
    const auto value = nlohmann::ordered_json::parse(paths.text);
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"documents", "pictures", "videos", "desktop"}));
}

}  // namespace
}  // namespace fennic::commands
