/*
 * Turns the configured install mode and the program's arguments into argument lists for the NSIS
 * and MSI installers. The lists hold text already quoted for a Windows command line, so
 * join_command_line adds only blanks, and quoting again would change what the installer reads.
 */
#include "update/installer_arguments.h"

#include "sys/windows_command_line.h"

namespace fennic::update {

// The names are matched by exact letter case: "Quiet" is an error, not a fallback to passive.
Result<InstallMode> parse_install_mode(std::string_view text) {
    if (text.empty() || text == "passive") return InstallMode::Passive;
    if (text == "basicUi") return InstallMode::BasicUi;
    if (text == "quiet") return InstallMode::Quiet;
    return make_error("unknown install mode `" + std::string(text) + "`");
}

std::vector<std::string> nsis_arguments(InstallMode mode, const std::vector<std::string>& program_args) {
    std::vector<std::string> args;
    switch (mode) {
        // This mode passes no switch of its own, so the list starts with "/UPDATE".
        case InstallMode::BasicUi: break;
        case InstallMode::Quiet: args = {"/S", "/R"}; break;
        case InstallMode::Passive: args = {"/P", "/R"}; break;
    }
    args.push_back("/UPDATE");
    args.push_back("/ARGS");
    for (const auto& arg : program_args) args.push_back(sys::quote_windows_argument(arg));
    return args;
}

std::string msiexec_path(const std::optional<std::string>& systemroot) {
    if (systemroot) return *systemroot + "\\System32\\msiexec.exe";
    return "msiexec.exe";
}

std::string msi_property_escape(const std::string& argument) {
    const std::string quoted = sys::quote_windows_argument(argument);
    std::string out;
    for (char c : quoted) {
        // Doubling comes after quoting, so the quotes added there are doubled too: "a b" with its
        // quotes becomes ""a b"".
        if (c == '"') out += '"';
        out += c;
    }
    return out;
}

std::vector<std::string> msi_arguments(InstallMode mode, const std::string& package,
                                       const std::vector<std::string>& program_args) {
    std::vector<std::string> args = {"/i", sys::quote_windows_argument(package)};
    switch (mode) {
        case InstallMode::BasicUi: args.push_back("/qb+"); break;
        case InstallMode::Quiet: args.push_back("/quiet"); break;
        case InstallMode::Passive: args.push_back("/passive"); break;
    }
    args.push_back("/promptrestart");
    args.push_back("AUTOLAUNCHAPP=True");
    std::string launch_args;
    for (std::size_t i = 0; i < program_args.size(); ++i) {
        if (i != 0) launch_args += ' ';
        launch_args += msi_property_escape(program_args[i]);
    }
    // The property is one element although it may hold blanks; the outer quotes keep it together,
    // and with no arguments it is LAUNCHAPPARGS="".
    args.push_back("LAUNCHAPPARGS=\"" + launch_args + "\"");
    return args;
}

std::string join_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i != 0) line += ' ';
        line += arguments[i];
    }
    return line;
}

}  // namespace fennic::update
