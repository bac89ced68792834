// dispatch_command: exact names, arguments decoded by key in order, the
// first bad argument named, and result objects written compactly with their
// members in order and nulls present.
#include "commands/dispatch.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "shell/recording_app.h"
#include "support/temp_dir.h"

namespace fennic::commands {
namespace {

using nlohmann::json;
using test::ReplyLog;

// Bodies that record what they received and give fixed results.
struct Recorder {
    std::vector<std::string> calls;

    static std::string show(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "<absent>"; }
    // A payload as its decoded bytes, or its decoder's error.
    static std::string show(const PayloadDecode& data) {
        const auto bytes = data();
        return bytes ? "[" + std::string(bytes->begin(), bytes->end()) + "]" : bytes.error();
    }

    CommandBodies bodies() {
        CommandBodies b;
        b.save_file = [this](const PayloadDecode& data, const std::string& filename,
                             const std::optional<std::string>& default_path) {
            calls.push_back("save_file(" + show(data) + "," + filename + "," + show(default_path) + ")");
            return SaveFileResult{true, "/saved/" + filename, std::nullopt, std::nullopt};
        };
        b.auto_save_file = [this](const PayloadDecode& data, const std::string& folder, const std::string& filename) {
            calls.push_back("auto_save_file(" + show(data) + "," + folder + "," + filename + ")");
            return AutoSaveFileResult{false, std::nullopt, "Failed to write file: disk full"};
        };
        b.get_default_save_path = [this] {
            calls.push_back("get_default_save_path()");
            return DefaultSavePaths{"/home/u/Documents", "", "/home/u/Videos", ""};
        };
        b.select_folder = [this] {
            calls.push_back("select_folder()");
            return SelectFolderResult{false, std::nullopt, true, std::nullopt};
        };
        b.open_folder = [this](const std::string& path) {
            calls.push_back("open_folder(" + path + ")");
            return CommandResult::ok();
        };
        b.open_external_url = [this](const std::string& url) {
            calls.push_back("open_external_url(" + url + ")");
            return CommandResult::failure("Operation not supported");
        };
        b.read_app_storage = [this] {
            calls.push_back("read_app_storage()");
            return ReadAppStorageResult{true, std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}, std::nullopt};
        };
        b.write_app_storage_item = [this](const std::string& key, const std::string& value) {
            calls.push_back("write_app_storage_item(" + key + "," + value + ")");
            return CommandResult::ok();
        };
        b.remove_app_storage_item = [this](const std::string& key) {
            calls.push_back("remove_app_storage_item(" + key + ")");
            return CommandResult::ok();
        };
        b.purge_local_data_and_quit = [this] {
            calls.push_back("purge_local_data_and_quit()");
            return CommandResult::failure("Failed to remove directory: /x: busy");
        };
        return b;
    }
};

struct Answer {
    bool handled = false;
    ReplyLog log;
};

Answer dispatch(const CommandBodies& bodies, const std::string& name, const json& args) {
    Answer answer;
    shell::Call call{name, args, answer.log.reply(), nullptr};
    answer.handled = dispatch_command(bodies, call);
    return answer;
}

struct Case {
    const char* command;
    json args;
    // The body call the recorder saw ("" when the body must not run).
    std::string body;
    bool ok;
    std::string text;  // the reply value as JSON text, or the error
};

std::string arg_error(const std::string& key, const std::string& command, const std::string& what) {
    return "invalid argument `" + key + "` of command `" + command + "`: " + what;
}
std::string missing(const std::string& key, const std::string& command) {
    return arg_error(key, command, "the command is missing the required key `" + key + "`");
}

TEST(DispatchCommand, DecodesEachCommandsArgumentsAndWritesItsResult) {
    const Case cases[] = {
        // save_file: data, filename, then the optional defaultPath.
        {"save_file", {{"data", "aGk="}, {"filename", "a.png"}}, "save_file([hi],a.png,<absent>)", true,
         R"({"success":true,"filePath":"/saved/a.png","cancelled":null,"error":null})"},
        {"save_file", {{"data", "aGk="}, {"filename", "a.png"}, {"defaultPath", nullptr}},
         "save_file([hi],a.png,<absent>)", true,
         R"({"success":true,"filePath":"/saved/a.png","cancelled":null,"error":null})"},
        {"save_file", {{"data", ""}, {"filename", " b "}, {"defaultPath", " /tmp/x "}},
         "save_file([], b ,\" /tmp/x \")", true,
         R"({"success":true,"filePath":"/saved/ b ","cancelled":null,"error":null})"},
        {"save_file", {{"data", "AA=="}, {"filename", "a"}, {"defaultPath", 5}}, "", false,
         arg_error("defaultPath", "save_file", "expected a string or null, found number")},
        {"save_file", json::object(), "", false, missing("data", "save_file")},
        {"save_file", {{"filename", "a"}}, "", false, missing("data", "save_file")},
        {"save_file", {{"data", "x"}}, "", false, missing("filename", "save_file")},
        {"save_file", {{"data", nullptr}, {"filename", "a"}}, "", false,
         arg_error("data", "save_file", "expected a string, found null")},
        {"save_file", {{"data", 1}, {"filename", 2}, {"defaultPath", 3}}, "", false,
         arg_error("data", "save_file", "expected a string, found number")},
        {"save_file", {{"data", "x"}, {"filename", {"a"}}}, "", false,
         arg_error("filename", "save_file", "expected a string, found array")},
        // auto_save_file: data, folder, filename.
        {"auto_save_file", {{"data", "aGk="}, {"folder", "/f"}, {"filename", "n"}}, "auto_save_file([hi],/f,n)", true,
         R"({"success":false,"filePath":null,"error":"Failed to write file: disk full"})"},
        {"auto_save_file", {{"data", "AA=="}, {"filename", "n"}}, "", false, missing("folder", "auto_save_file")},
        {"auto_save_file", {{"data", "AA=="}, {"folder", nullptr}, {"filename", nullptr}}, "", false,
         arg_error("folder", "auto_save_file", "expected a string, found null")},
        // Commands without arguments ignore whatever they are given.
        {"get_default_save_path", {{"documents", 1}, {"x", {{"y", 2}}}}, "get_default_save_path()", true,
         R"({"documents":"/home/u/Documents","pictures":"","videos":"/home/u/Videos","desktop":""})"},
        {"select_folder", json::object(), "select_folder()", true,
         R"({"success":false,"path":null,"cancelled":true,"error":null})"},
        {"read_app_storage", {{"key", 5}}, "read_app_storage()", true,
         R"({"success":true,"entries":{"a":"1","b":"2"},"error":null})"},
        {"purge_local_data_and_quit", json::object(), "purge_local_data_and_quit()", true,
         R"({"success":false,"error":"Failed to remove directory: /x: busy"})"},
        // One-string commands; strings pass untouched.
        {"open_folder", {{"folderPath", " /with space/ "}}, "open_folder( /with space/ )", true,
         R"({"success":true,"error":null})"},
        {"open_folder", {{"folder_path", "/tmp"}}, "", false, missing("folderPath", "open_folder")},
        {"open_folder", {{"FolderPath", "/tmp"}}, "", false, missing("folderPath", "open_folder")},
        {"open_external_url", {{"url", "https://example.com/?q=1"}}, "open_external_url(https://example.com/?q=1)",
         true, R"({"success":false,"error":"Operation not supported"})"},
        {"open_external_url", {{"url", true}}, "", false,
         arg_error("url", "open_external_url", "expected a string, found boolean")},
        {"write_app_storage_item", {{"key", "   "}, {"value", ""}, {"extra", {{"nested", true}}}},
         "write_app_storage_item(   ,)", true, R"({"success":true,"error":null})"},
        {"write_app_storage_item", {{"value", "v"}}, "", false, missing("key", "write_app_storage_item")},
        {"write_app_storage_item", {{"key", "k"}}, "", false, missing("value", "write_app_storage_item")},
        {"write_app_storage_item", {{"key", "k"}, {"value", {{"a", 1}}}}, "", false,
         arg_error("value", "write_app_storage_item", "expected a string, found object")},
        {"remove_app_storage_item", {{"key", "k"}}, "remove_app_storage_item(k)", true,
         R"({"success":true,"error":null})"},
        {"remove_app_storage_item", {{"key", nullptr}}, "", false,
         arg_error("key", "remove_app_storage_item", "expected a string, found null")},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        const auto answer = dispatch(recorder.bodies(), c.command, c.args);
        const std::string label = std::string(c.command) + " " + c.args.dump();
        EXPECT_TRUE(answer.handled) << label;
        EXPECT_EQ(answer.log.answers, 1) << label;
        EXPECT_EQ(answer.log.ok, c.ok) << label << ": " << answer.log.text;
        EXPECT_EQ(answer.log.text, c.text) << label;
        if (c.body.empty()) {
            EXPECT_TRUE(recorder.calls.empty()) << label << ": the body ran";
        } else {
            EXPECT_EQ(recorder.calls, std::vector<std::string>{c.body}) << label;
        }
    }
}

TEST(DispatchCommand, StringsReachTheBodyByteForByte) {
    Recorder recorder;
    const std::string key = std::string("k\0y\xe2\x80\x83", 6);  // a NUL and an em space inside
    const std::string value = "line\nbreak \"quoted\" \xf0\x9f\x90\xa6";
    const auto answer = dispatch(recorder.bodies(), "write_app_storage_item", {{"key", key}, {"value", value}});
    ASSERT_TRUE(answer.log.ok) << answer.log.text;
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"write_app_storage_item(" + key + "," + value + ")"});
}

// A payload decoded as it arrived stands for the `data` argument, in its
// place among the arguments: its bytes, or its decoder's error, reach the body.
TEST(DispatchCommand, APayloadDecodedAsItArrivedReachesTheBody) {
    const auto decoded = [](const std::string& text) {
        auto stream = std::make_unique<PayloadStream>(text.size());
        const auto space = stream->space();
        std::memcpy(space.data(), text.data(), text.size());
        stream->commit(text.size());
        return shell::DecodedArgument{"data", std::move(stream)};
    };
    const struct {
        std::string command;
        json args;
        std::string text;  // of the payload
        std::string body;  // what the body received; empty when it did not run
        std::string reply_error;
    } cases[] = {
        {"save_file", {{"filename", "a.png"}}, "data:,aGk=", "save_file([hi],a.png,<absent>)", ""},
        {"auto_save_file", {{"folder", "/f"}, {"filename", "n"}}, "aG*=",
         "auto_save_file(Failed to decode file payload: invalid symbol '*' (0x2A) at offset 2,/f,n)", ""},
        // The arguments after it are still checked in order.
        {"auto_save_file", {{"filename", "n"}}, "aGk=", "", missing("folder", "auto_save_file")},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        ReplyLog log;
        shell::Call call{c.command, c.args, log.reply(), nullptr, decoded(c.text)};
        ASSERT_TRUE(dispatch_command(recorder.bodies(), call)) << c.command;
        if (c.body.empty()) {
            EXPECT_TRUE(recorder.calls.empty()) << c.command;
            EXPECT_FALSE(log.ok);
            EXPECT_EQ(log.text, c.reply_error);
        } else {
            EXPECT_EQ(recorder.calls, std::vector<std::string>{c.body});
        }
    }
}

TEST(DispatchCommand, OnlyExactNamesAreRecognisedAndOthersAreLeftUnanswered) {
    for (const char* name : {"Save_file", "save_file ", " save_file", "save-file", "SAVE_FILE", "savefile",
                             "read_app_storage\n", "", "plugin:app|version", "dispatch_command"}) {
        Recorder recorder;
        const auto answer = dispatch(recorder.bodies(), name, json::object());
        EXPECT_FALSE(answer.handled) << '"' << name << '"';
        EXPECT_TRUE(recorder.calls.empty()) << name;
    }
    for (std::string_view name : kCommandNames) {
        Recorder recorder;
        const auto answer = dispatch(recorder.bodies(), std::string(name), json::object());
        EXPECT_TRUE(answer.handled) << name;
        EXPECT_EQ(answer.log.answers, 1) << name;
    }
}

TEST(DispatchCommand, BodiesNotBuiltYetSayTheyAreNotAvailable) {
    const CommandBodies none;
    const std::pair<const char*, json> calls[] = {
        {"save_file", {{"data", "x"}, {"filename", "y"}}},
        {"auto_save_file", {{"data", "x"}, {"folder", "f"}, {"filename", "y"}}},
        {"get_default_save_path", json::object()},
        {"select_folder", json::object()},
        {"open_folder", {{"folderPath", "/"}}},
        {"open_external_url", {{"url", "https://e.invalid"}}},
        {"read_app_storage", json::object()},
        {"write_app_storage_item", {{"key", "k"}, {"value", "v"}}},
        {"remove_app_storage_item", {{"key", "k"}}},
        {"purge_local_data_and_quit", json::object()},
    };
    for (const auto& [name, args] : calls) {
        const auto answer = dispatch(none, name, args);
        ASSERT_TRUE(answer.handled) << name;
        const std::string message = "The command `" + std::string(name) + "` is not available yet";
        if (std::string(name) == "get_default_save_path") {
            EXPECT_FALSE(answer.log.ok);
            EXPECT_EQ(answer.log.text, message);
            continue;
        }
        ASSERT_TRUE(answer.log.ok) << name << ": " << answer.log.text;
        const auto value = json::parse(answer.log.text);
        EXPECT_EQ(value["success"], false) << name;
        EXPECT_EQ(value["error"], message) << name;
    }
    // Arguments are still checked first.
    const auto answer = dispatch(none, "open_folder", json::object());
    EXPECT_FALSE(answer.log.ok);
    EXPECT_EQ(answer.log.text, missing("folderPath", "open_folder"));
}

// The program's own bodies where they need no dialog, launcher or window.
TEST(DispatchCommand, ProgramBodiesAnswerThroughTheRealCommands) {
    test::TempDir tmp;
    test::ScopedEnv data("XDG_DATA_HOME", (tmp / "data").c_str());
    test::ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").c_str());
    test::FakeApp app;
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
        ASSERT_TRUE(dispatch_command(app, call)) << c.command;
        EXPECT_TRUE(log.ok) << c.command << ": " << log.text;
        EXPECT_EQ(log.text, c.text) << c.command << " " << c.args.dump();
    }
    ReplyLog paths;
    shell::Call call{"get_default_save_path", {{"x", 1}}, paths.reply(), nullptr};
    ASSERT_TRUE(dispatch_command(app, call));
    const auto value = nlohmann::ordered_json::parse(paths.text);
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"documents", "pictures", "videos", "desktop"}));
}

}  // namespace
}  // namespace fennic::commands
