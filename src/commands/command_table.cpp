#include "commands/command_table.h"

#include "commands/payload.h"

// The rows: each command's name, its runner (which lives in the command's own
// file, next to its body) and its raw-argument decoder, written at build time
// from page_commands.json, the one description of the page commands.
#include "commands/page_command_table.inc"

namespace fennic::commands {

std::span<const CommandEntry> command_table() { return kPageCommands; }

const CommandEntry* find_command(std::string_view name) {
    for (const CommandEntry& entry : kPageCommands) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace fennic::commands
