#pragma once
// dispatch_command: the program's own command handler. It knows the
// commands of the command table by their exact names, runs the entry's
// runner on the calling (event-loop) thread with the program's services and
// replies with the command's result object as compact JSON.
#include <cstddef>
#include <memory>
#include <string_view>

#include "commands/services.h"
#include "shell/argument_decoder.h"
#include "shell/command.h"

namespace fennic::commands {

// False, with the call unanswered, when the name is none of the table's.
bool dispatch_command(const CommandServices& services, shell::App& app, shell::Call& call);

// The handler the shell is given: the table with these services, which it
// keeps for every call.
shell::CommandHandler command_handler(CommandServices services);

// The decoder that the table's entry gives for the raw argument `key` of a
// call to `command`; null for any other command or argument.
std::unique_ptr<shell::ArgumentDecoder> command_argument_decoder(std::string_view command, std::string_view key,
                                                                 std::size_t expected_size);

}  // namespace fennic::commands
