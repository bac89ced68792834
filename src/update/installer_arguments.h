#pragma once
// The Windows installers' command lines for an update: NSIS installers and
// MSI packages, in the three install modes. Pure text work, so it is tested
// everywhere and used by the Windows backend.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace fennic::update {

enum class InstallMode { BasicUi, Quiet, Passive };

// "basicUi", "quiet", "passive"; nothing configured means passive.
Result<InstallMode> parse_install_mode(std::string_view text);

// The mode's arguments, "/UPDATE", "/ARGS", then the program's own
// arguments (without the program path), each in command-line form.
std::vector<std::string> nsis_arguments(InstallMode mode, const std::vector<std::string>& program_args);

// SYSTEMROOT + "\System32\msiexec.exe" when SYSTEMROOT is set, else
// "msiexec.exe".
std::string msiexec_path(const std::optional<std::string>& systemroot);

// One argument of the program inside LAUNCHAPPARGS="...": first written in
// command-line form (so that the relaunched program reads it back as one
// argument), then every double quote doubled, as MSI property values want.
std::string msi_property_escape(const std::string& argument);

// "/i", the package, the mode's argument, "/promptrestart",
// "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS="<escaped arguments, single spaces>".
std::vector<std::string> msi_arguments(InstallMode mode, const std::string& package,
                                       const std::vector<std::string>& program_args);

// The arguments (already in command-line form) joined by single blanks.
std::string join_command_line(const std::vector<std::string>& arguments);

}  // namespace fennic::update
