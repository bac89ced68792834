#include "commands/purge.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "commands/cleanup_helper.h"
#include "commands/command_table.h"
#include "server/embedded_server.h"
#include "shell/app.h"
#include "sys/paths.h"
#include "sys/process.h"
#include "sys/system_error.h"

namespace fennic::commands {
namespace fs = std::filesystem;

namespace {

// Follows links: a link to a folder counts as a folder, a dangling link as
// nothing at all.
bool metadata_readable(const fs::path& target, fs::file_status& status, std::error_code& ec) {
    status = fs::status(target, ec);
    if (!ec && !fs::exists(status)) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return !ec;
}

std::string failure(std::string_view what, const fs::path& target, const std::error_code& ec) {
    std::string text(what);
    text += sys::path_to_text(target);
    text += " (";
    text += sys::system_error_text(ec);
    text += ")";
    return text;
}

std::string join(const std::vector<std::string>& messages) {
    std::string joined;
    for (const std::string& m : messages) {
        if (!joined.empty()) joined += " | ";
        joined += m;
    }
    return joined;
}

}  // namespace

PurgeActions default_purge_actions() {
    PurgeActions actions;
    actions.stop_server = [] { server::stop_server(); };
    actions.folders = current_purge_folders;
    actions.start_helper = [](const std::vector<fs::path>& remaining, std::int64_t pid) -> Result<void> {
        // The web engine's processes are children of this one and end a
        // moment after it, writing into the engine's data folder as they shut
        // down: the helper waits for them as well.
        std::vector<std::int64_t> pids{pid};
        for (const std::int64_t child : sys::child_process_ids()) pids.push_back(child);
        FENNIC_TRY(child, start_cleanup_helper(remaining, pids));
        return {};
    };
    return actions;
}

RemovalOutcome remove_purge_targets(const std::vector<fs::path>& targets) {
    RemovalOutcome outcome;
    for (const fs::path& target : targets) {
        fs::file_status status;
        std::error_code ec;
        if (!metadata_readable(target, status, ec)) continue;
        if (!metadata_readable(target, status, ec)) {
            outcome.errors.push_back(failure("Failed to read metadata: ", target, ec));
            continue;
        }
        if (fs::is_directory(status)) {
            // remove_all removes a link as a link, also when the target
            // itself is one, and never descends through one.
            fs::remove_all(target, ec);
            if (ec) outcome.errors.push_back(failure("Failed to remove directory: ", target, ec));
        } else {
            fs::remove(target, ec);
            if (ec) outcome.errors.push_back(failure("Failed to remove file: ", target, ec));
        }
    }
    for (const fs::path& target : targets) {
        fs::file_status status;
        std::error_code ec;
        if (metadata_readable(target, status, ec)) outcome.remaining.push_back(target);
    }
    return outcome;
}

CommandResult purge_local_data_and_quit(shell::App& app, const PurgeNames& names) {
    return purge_local_data_and_quit(app, names, default_purge_actions());
}

CommandResult purge_local_data_and_quit(shell::App& app, const PurgeNames& names, const PurgeActions& actions) {
    actions.stop_server();

    const PurgeFolders folders = actions.folders(app);
    const std::vector<fs::path> targets = purge_targets(folders, names);
    if (targets.empty()) return CommandResult::failure("No cleanup targets found");

    // The window shell keeps the web engine's own data (storage, cache) in
    // the application's local-data folder, and the engine's processes may
    // write into it until they have ended, which on Linux is a moment after
    // this process. So when that folder is there now it goes to the helper
    // whatever the in-process removal achieves.
    std::optional<fs::path> engine_target;
    if (folders.app_local_data) {
        for (const fs::path& target : targets) {
            fs::file_status status;
            std::error_code ec;
            if (same_target(target, *folders.app_local_data) && metadata_readable(target, status, ec)) {
                engine_target = target;
            }
        }
    }

    RemovalOutcome outcome = remove_purge_targets(targets);
    if (engine_target) {
        std::vector<fs::path> handed;
        for (const fs::path& target : targets) {
            const bool remains =
                std::find(outcome.remaining.begin(), outcome.remaining.end(), target) != outcome.remaining.end();
            if (remains || target == *engine_target) handed.push_back(target);
        }
        outcome.remaining = std::move(handed);
    }
    if (!outcome.remaining.empty()) {
        auto started = actions.start_helper(outcome.remaining, sys::current_process_id());
        if (!started) {
            outcome.errors.push_back("Failed to start deferred cleanup helper: " + started.error());
            return CommandResult::failure(join(outcome.errors));
        }
    }
    // Messages of failed removals are dropped once the helper has the rest.
    app.request_exit(0);
    return CommandResult::ok();
}

// The runners of the command table (command_table.cpp).
Result<Json> run_purge_local_data_and_quit(const CommandCall& call) {
    const PurgeNames names{call.services.purge_folders, call.services.storage_folder};
    return to_json(purge_local_data_and_quit(call.app, names, call.services.purge));
}

}  // namespace fennic::commands
