// open_folder and open_external_url through the real GIO default-handler
// launch. The "default handler" is a recording script registered in a
// private set of XDG folders; each case runs in a child process of its own,
// because GIO reads those folders and registrations once per process.
#include "commands/open_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/linux/child_run.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace fennic::commands {
namespace {
namespace fs = std::filesystem;
using fennic::test::in_child_run;
using fennic::test::read_file;
using fennic::test::run_current_test_in_child;
using fennic::test::TempDir;
using fennic::test::write_file;

enum class Kind { Folder, Url };

// What the child does: one command with the target from its environment.
// The parent decides what the result must be and passes it along too.
void run_command_in_child() {
    const std::string target = std::getenv("FENNIC_OPEN_TARGET");
    const std::string kind = std::getenv("FENNIC_OPEN_KIND");
    const CommandResult result = kind == "folder" ? open_folder(target, sys::system_opener())
                                                  : open_external_url(target, sys::system_opener());
    EXPECT_EQ(to_json(result).dump(), std::getenv("FENNIC_OPEN_EXPECTED"));
}

std::string replace_scratch(std::string text, const fs::path& scratch) {
    if (const auto at = text.find("{scratch}"); at != std::string::npos) {
        text.replace(at, 9, scratch.string());
    }
    return text;
}

// A private set of XDG folders: nothing of the machine's own registrations
// is seen. With `register_recorder`, a script that writes its arguments to
// `received` (the count, then each argument ended by NUL) is the default
// handler of folders (given as paths, %f) and of https addresses (%u).
std::vector<std::pair<std::string, std::string>> private_desktop(const TempDir& dir,
                                                                 bool register_recorder) {
    for (const char* sub : {"home", "data/applications", "config", "sysdata", "sysconfig"}) {
        fs::create_directories(dir / sub);
    }
    if (register_recorder) {
        const fs::path recorder = dir / "recorder.sh";
        write_file(recorder,
                        "#!/bin/sh\n"
                        "out='" + (dir / "received").string() + "'\n"
                        "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }"
                        " > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
        fs::permissions(recorder, fs::perms::owner_all);
        const auto entry = [&](const char* name, const char* field, const char* mime) {
            write_file(dir / "data/applications" / name,
                            std::string("[Desktop Entry]\nType=Application\nName=Fennic recorder\n") +
                                "Exec=" + recorder.string() + " " + field + "\nMimeType=" + mime +
                                ";\nNoDisplay=true\n");
        };
        entry("fennic-folder-recorder.desktop", "%f", "inode/directory");
        entry("fennic-url-recorder.desktop", "%u", "x-scheme-handler/https");
        write_file(dir / "config/mimeapps.list",
                        "[Default Applications]\n"
                        "inode/directory=fennic-folder-recorder.desktop\n"
                        "x-scheme-handler/https=fennic-url-recorder.desktop\n");
    }
    return {
        {"HOME", (dir / "home").string()},
        {"XDG_DATA_HOME", (dir / "data").string()},
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"XDG_DATA_DIRS", (dir / "sysdata").string()},
        {"XDG_CONFIG_DIRS", (dir / "sysconfig").string()},
        {"XDG_CURRENT_DESKTOP", ""},
        {"LC_ALL", "C"},
        {"LANGUAGE", ""},
    };
}

// The launch hands over and returns; the handler runs on its own. Its record
// appears once it has run (or never, if the launch went nowhere).
std::optional<std::vector<std::string>> wait_for_record(const fs::path& file) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string text = read_file(file);
    const auto newline = text.find('\n');
    std::vector<std::string> args;
    std::size_t start = newline + 1;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        args.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(text.substr(0, newline), std::to_string(args.size()));
    return args;
}

struct DeliveryCase {
    const char* name;
    Kind kind;
    const char* target;  // "{scratch}" stands for the test's scratch folder
};

void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class OpenDelivers : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(OpenDelivers, TargetReachesTheHandlerAsExactlyOneItem) {
    if (in_child_run()) return run_command_in_child();

    const DeliveryCase& c = GetParam();
    TempDir dir;
    auto env = private_desktop(dir, true);
    const std::string target = replace_scratch(c.target, dir.path());
    if (c.kind == Kind::Folder) fs::create_directories(target);
    env.emplace_back("FENNIC_OPEN_TARGET", target);
    env.emplace_back("FENNIC_OPEN_KIND", c.kind == Kind::Folder ? "folder" : "url");
    env.emplace_back("FENNIC_OPEN_EXPECTED", R"({"success":true,"error":null})");

    const auto outcome = run_current_test_in_child(env);
    ASSERT_TRUE(outcome.passed()) << outcome.output;

    const auto received = wait_for_record(dir / "received");
    ASSERT_TRUE(received.has_value()) << "the handler never ran";
    EXPECT_EQ(*received, std::vector<std::string>{target});
}

INSTANTIATE_TEST_SUITE_P(
    Open, OpenDelivers,
    ::testing::Values(
        DeliveryCase{"plain_folder", Kind::Folder, "{scratch}/Exports"},
        DeliveryCase{"folder_with_blanks_ampersand_percent_quotes", Kind::Folder,
                     "{scratch}/My Files & Co %20 %s 'quoted' \"double\" $(id) `id` ;|<>"},
        DeliveryCase{"folder_with_unicode_name", Kind::Folder, "{scratch}/Bilder \xE2\x80\x93 \xC3\xBC"},
        DeliveryCase{"address_with_query_parameters", Kind::Url,
                     "https://example.invalid/search?q=a%20b&lang=en&page=2"},
        DeliveryCase{"address_with_quotes_and_shell_text", Kind::Url,
                     "https://example.invalid/p?a='1'&b=\"2\"&c=$(id)&d=%25&e=`id`;x"}),
    [](const ::testing::TestParamInfo<DeliveryCase>& param_info) {
        return std::string(param_info.param.name);
    });

struct FailureCase {
    const char* name;
    Kind kind;
    const char* target;
    const char* error;  // GIO's own text, in the C locale
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailure : public ::testing::TestWithParam<FailureCase> {};

// Without any handler registered (a bare machine) or with nothing at the
// path, the system's text is the result's error, unchanged.
TEST_P(OpenFailure, SystemTextReachesTheResultUnchanged) {
    if (in_child_run()) return run_command_in_child();

    const FailureCase& c = GetParam();
    TempDir dir;
    auto env = private_desktop(dir, false);
    const std::string target = replace_scratch(c.target, dir.path());
    if (c.kind == Kind::Folder && target.find("missing") == std::string::npos) {
        fs::create_directories(target);
    }
    const auto before = fennic::test::list_tree(dir.path());
    env.emplace_back("FENNIC_OPEN_TARGET", target);
    env.emplace_back("FENNIC_OPEN_KIND", c.kind == Kind::Folder ? "folder" : "url");
    env.emplace_back("FENNIC_OPEN_EXPECTED",
                     to_json(CommandResult::failure(replace_scratch(c.error, dir.path()))).dump());

    const auto outcome = run_current_test_in_child(env);
    EXPECT_TRUE(outcome.passed()) << outcome.output;
    EXPECT_EQ(fennic::test::list_tree(dir.path()), before) << "something was created";
}

INSTANTIATE_TEST_SUITE_P(
    Open, OpenFailure,
    ::testing::Values(
        FailureCase{"folder_without_handler", Kind::Folder, "{scratch}/Exports",
                    "No application is registered as handling this file"},
        FailureCase{"address_without_handler", Kind::Url, "https://example.invalid/?a=1&b=2",
                    "Operation not supported"},
        FailureCase{"missing_folder", Kind::Folder, "{scratch}/missing folder",
                    "Error when getting information for file \xE2\x80\x9C{scratch}/missing "
                    "folder\xE2\x80\x9D: No such file or directory"}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace fennic::commands
