#include "sys/system_traits.h"

namespace fennic::sys {

System this_system() { return System::Windows; }

std::string program_file_name(const std::string& stem) { return stem + ".exe"; }

bool needs_loopback_firewall_rule() { return true; }

bool windows_file_name_rules() { return true; }

ScriptHost cleanup_script_host() { return ScriptHost::PowerShell; }

}  // namespace fennic::sys
