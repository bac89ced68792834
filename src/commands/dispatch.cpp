#include "commands/dispatch.h"

#include "commands/open_commands.h"
#include "commands/purge.h"
#include "commands/save_commands.h"
#include "commands/storage_commands.h"
#include "shell/app.h"
#include "shell/arguments.h"
#include "sys/dialogs.h"
#include "sys/open_with_default_handler.h"

namespace fennic::commands {
namespace {

using shell::Arguments;

// The window the dialogs belong to.
constexpr std::string_view kMainWindow = "main";

// Runs the body when it is built, else the "not available yet" result.
template <typename R, typename Body, typename Unavailable, typename... A>
Json run_body(const Body& body, std::string_view name, Unavailable unavailable, A&&... args) {
    if (!body) return to_json(unavailable(not_available_message(name)));
    return to_json(R(body(std::forward<A>(args)...)));
}

CommandResult unavailable_result(std::string message) { return CommandResult::failure(std::move(message)); }

// One command: decodes the arguments in order and runs the body. An error
// is the argument error of the first bad argument.
using Runner = Result<Json> (*)(const CommandBodies&, const Arguments&);

struct Entry {
    std::string_view name;
    Runner run;
};

PayloadDecode payload_decode(const Arguments::Payload& payload) {
    if (payload.decoder != nullptr) return [decoder = payload.decoder] { return decoder->finish(); };
    return [text = payload.text] { return decode_payload_in_place(*text); };
}

Result<Json> save_file(const CommandBodies& b, const Arguments& a) {
    FENNIC_TRY(data, a.required_payload("data"));
    FENNIC_TRY(filename, a.required_string("filename"));
    FENNIC_TRY(default_path, a.optional_string("defaultPath"));
    return run_body<SaveFileResult>(
        b.save_file, "save_file",
        [](std::string m) { return SaveFileResult{false, std::nullopt, std::nullopt, std::move(m)}; },
        payload_decode(*data), **filename, *default_path);
}

Result<Json> auto_save_file(const CommandBodies& b, const Arguments& a) {
    FENNIC_TRY(data, a.required_payload("data"));
    FENNIC_TRY(folder, a.required_string("folder"));
    FENNIC_TRY(filename, a.required_string("filename"));
    return run_body<AutoSaveFileResult>(
        b.auto_save_file, "auto_save_file",
        [](std::string m) { return AutoSaveFileResult{false, std::nullopt, std::move(m)}; }, payload_decode(*data),
        **folder, **filename);
}

Result<Json> get_default_save_path(const CommandBodies& b, const Arguments&) {
    // Its result has no room for a failure, so a missing body fails the call.
    if (!b.get_default_save_path) return make_error(not_available_message("get_default_save_path"));
    return to_json(b.get_default_save_path());
}

Result<Json> select_folder(const CommandBodies& b, const Arguments&) {
    return run_body<SelectFolderResult>(
        b.select_folder, "select_folder",
        [](std::string m) { return SelectFolderResult{false, std::nullopt, std::nullopt, std::move(m)}; });
}

Result<Json> open_folder(const CommandBodies& b, const Arguments& a) {
    FENNIC_TRY(folder_path, a.required_string("folderPath"));
    return run_body<CommandResult>(b.open_folder, "open_folder", unavailable_result, **folder_path);
}

Result<Json> open_external_url(const CommandBodies& b, const Arguments& a) {
    FENNIC_TRY(url, a.required_string("url"));
    return run_body<CommandResult>(b.open_external_url, "open_external_url", unavailable_result, **url);
}

Result<Json> read_app_storage(const CommandBodies& b, const Arguments&) {
    return run_body<ReadAppStorageResult>(
        b.read_app_storage, "read_app_storage",
        [](std::string m) { return ReadAppStorageResult{false, std::nullopt, std::move(m)}; });
}

Result<Json> write_app_storage_item(const CommandBodies& b, const Arguments& a) {
    FENNIC_TRY(key, a.required_string("key"));
    FENNIC_TRY(value, a.required_string("value"));
    return run_body<CommandResult>(b.write_app_storage_item, "write_app_storage_item", unavailable_result, **key,
                                   **value);
}

Result<Json> remove_app_storage_item(const CommandBodies& b, const Arguments& a) {
    FENNIC_TRY(key, a.required_string("key"));
    return run_body<CommandResult>(b.remove_app_storage_item, "remove_app_storage_item", unavailable_result, **key);
}

Result<Json> purge_local_data_and_quit(const CommandBodies& b, const Arguments&) {
    return run_body<CommandResult>(b.purge_local_data_and_quit, "purge_local_data_and_quit", unavailable_result);
}

constexpr Entry kEntries[] = {
    {"save_file", save_file},
    {"auto_save_file", auto_save_file},
    {"get_default_save_path", get_default_save_path},
    {"select_folder", select_folder},
    {"open_folder", open_folder},
    {"open_external_url", open_external_url},
    {"read_app_storage", read_app_storage},
    {"write_app_storage_item", write_app_storage_item},
    {"remove_app_storage_item", remove_app_storage_item},
    {"purge_local_data_and_quit", purge_local_data_and_quit},
};

std::unique_ptr<sys::Dialogs> main_window_dialogs(shell::App& app) {
    shell::Window* window = app.get_window(kMainWindow);
    return window != nullptr ? window->dialogs() : sys::make_system_dialogs();
}

}  // namespace

std::string not_available_message(std::string_view command) {
    return "The command `" + std::string(command) + "` is not available yet";
}

CommandBodies program_bodies(shell::App& app) {
    CommandBodies bodies;
    bodies.save_file = [&app](const PayloadDecode& data, const std::string& filename,
                              const std::optional<std::string>& default_path) {
        const auto dialogs = main_window_dialogs(app);
        return commands::save_file_decoding(data, filename, default_path, *dialogs);
    };
    bodies.auto_save_file = [](const PayloadDecode& data, const std::string& folder, const std::string& filename) {
        return commands::auto_save_file_decoding(data, folder, filename);
    };
    bodies.get_default_save_path = [] { return commands::get_default_save_path(); };
    bodies.select_folder = [&app] {
        const auto dialogs = main_window_dialogs(app);
        return commands::select_folder(*dialogs);
    };
    bodies.open_folder = [](const std::string& path) { return commands::open_folder(path, sys::system_opener()); };
    bodies.open_external_url = [](const std::string& url) {
        return commands::open_external_url(url, sys::system_opener());
    };
    bodies.read_app_storage = [] { return commands::read_app_storage(); };
    bodies.write_app_storage_item = [](const std::string& key, const std::string& value) {
        return commands::write_app_storage_item(key, value);
    };
    bodies.remove_app_storage_item = [](const std::string& key) { return commands::remove_app_storage_item(key); };
    bodies.purge_local_data_and_quit = [&app] { return commands::purge_local_data_and_quit(app); };
    return bodies;
}

bool dispatch_command(shell::App& app, shell::Call& call) {
    return dispatch_command(program_bodies(app), call);
}

bool dispatch_command(const CommandBodies& bodies, shell::Call& call) {
    for (const Entry& entry : kEntries) {
        if (entry.name != call.command) continue;
        // The call's own arguments: payloads may be used up.
        const Arguments args(call.command, call.args, call.decoded_argument ? &*call.decoded_argument : nullptr);
        auto result = entry.run(bodies, args);
        if (!result) {
            call.reply.reject(result.error());
        } else {
            call.reply.resolve(*result);
        }
        return true;
    }
    return false;
}

}  // namespace fennic::commands
