/*
 * Answers each platform question with a fixed Linux value: program names gain no suffix and
 * cleanup uses a POSIX shell.
 */
#include "sys/system_traits.h"

namespace fennic::sys {

System this_system() { return System::Linux; }

std::string program_file_name(const std::string& stem) { return stem; }

bool needs_loopback_firewall_rule() { return false; }

bool windows_file_name_rules() { return false; }

ScriptHost cleanup_script_host() { return ScriptHost::PosixShell; }

}  // namespace fennic::sys
