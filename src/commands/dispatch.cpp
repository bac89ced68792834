/*
 * Carries a page call from its name to its reply: the table supplies the entry, the entry's runner
 * gives a result, and that result either resolves or rejects the call. The decoder lookup goes
 * through the same table, so both agree on which commands exist.
 */
#include "commands/dispatch.h"

#include <utility>

#include "commands/command_table.h"
#include "shell/arguments.h"

namespace fennic::commands {

bool dispatch_command(const CommandServices& services, shell::App& app, shell::Call& call) {
    const CommandEntry* entry = find_command(call.command);
    if (entry == nullptr) return false;
    // The call's own arguments: payloads may be used up.
    const shell::Arguments args(call.command, call.args, call.decoded_argument ? &*call.decoded_argument : nullptr);
    auto result = entry->run(CommandCall{services, app, args});
    if (!result) {
        call.reply.reject(result.error());
    } else {
        call.reply.resolve(*result);
    }
    return true;
}

// The closure owns the services, so the reference each runner receives stays valid while the
// handler exists.
shell::CommandHandler command_handler(CommandServices services) {
    return [services = std::move(services)](shell::App& app, shell::Call& call) {
        return dispatch_command(services, app, call);
    };
}

std::unique_ptr<shell::ArgumentDecoder> command_argument_decoder(std::string_view command, std::string_view key,
                                                                 std::size_t expected_size) {
    const CommandEntry* entry = find_command(command);
    if (entry == nullptr || entry->decoder == nullptr) return nullptr;
    return entry->decoder(key, expected_size);
}

}  // namespace fennic::commands
