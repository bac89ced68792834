#pragma once
// What the portable code needs to know about the operating system it runs on
// where the same step takes a different form there. Each platform's
// implementation answers for its own system, so the code above asks instead
// of being compiled differently.
// Implementations: both platforms: sys/cpu_architecture.cpp; Linux: sys/linux/system_traits.cpp;
// Windows: sys/win32/system_traits.cpp.
#include <string>

namespace fennic::sys {

// The operating system this executable was built for: one value per platform
// the build knows (FENNIC_PLATFORM), each answered by that platform's own
// system_traits.cpp. Code that takes a road per system names every value
// (a switch without a default), so a new one cannot fall into another's.
enum class System { Linux, Windows };
System this_system();

// The processor architecture this executable was built for, as update
// manifests name it: "x86_64", "aarch64", "i686", "armv7".
std::string cpu_architecture();

// The file name of the program called `stem`: "node" on Linux, "node.exe"
// on Windows.
std::string program_file_name(const std::string& stem);

// Whether a program needs a rule of its own in the system's firewall before
// it may receive loopback connections (Windows Firewall does; Linux has no
// such rule, so there is no step at all).
bool needs_loopback_firewall_rule();

// Whether file names follow the Windows rules, under which some names do not
// name a plain file of that name: device names such as "nul.txt", a ':'
// naming a data stream, trailing dots and blanks that are dropped.
bool windows_file_name_rules();

// The interpreter of the detached cleanup helper: a POSIX shell, or
// PowerShell on Windows.
enum class ScriptHost { PosixShell, PowerShell };
ScriptHost cleanup_script_host();

}  // namespace fennic::sys
