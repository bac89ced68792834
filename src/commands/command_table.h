#pragma once
// The program's page commands: one entry each in one table, written at build
// time from src/commands/page_commands.json (which the page API's types come
// from too), with the name a page calls, the runner that reads the call's
// arguments and runs the command, and, for a command that takes a large raw
// argument only as bytes, the decoder that takes that argument apart as it
// arrives.
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "commands/results.h"
#include "commands/services.h"
#include "common/result.h"
#include "shell/argument_decoder.h"
#include "shell/arguments.h"

namespace fennic::commands {

// What a runner is given: the program's services, the application the call
// came through and the call's own arguments (a payload among them may be
// used up).
struct CommandCall {
    const CommandServices& services;
    shell::App& app;
    const shell::Arguments& args;
};

// Reads the arguments by key in a fixed order and runs the command: the
// reply's value (the command's result object), or the argument error of the
// first bad argument, in which case the command does not run.
using CommandRunner = Result<Json> (*)(const CommandCall& call);

// A decoder for the raw argument `key`, whose text is about `expected_size`
// bytes long; null when that argument is kept as text.
using CommandArgumentDecoder = std::unique_ptr<shell::ArgumentDecoder> (*)(std::string_view key,
                                                                           std::size_t expected_size);

struct CommandEntry {
    std::string_view name;
    CommandRunner run = nullptr;
    CommandArgumentDecoder decoder = nullptr;  // null: every argument stays text
};

std::span<const CommandEntry> command_table();

// The entry of exactly this name, or null.
const CommandEntry* find_command(std::string_view name);

}  // namespace fennic::commands
