#pragma once
// The Windows rule for turning an argument list into one command line, the
// one that the C runtime's parser undoes. Pure text work, used by the Windows
// process code and tested everywhere.
// Implementations: both platforms: sys/windows_command_line.cpp.
#include <string>
#include <vector>

namespace fennic::sys {

// An argument that is empty or holds a blank or tab is quoted as a whole;
// backslashes before an embedded or closing quote are doubled and an embedded
// quote is escaped. Other arguments are returned unchanged.
std::string quote_windows_argument(const std::string& arg);

// The program and its arguments, each quoted by the rule, joined by blanks.
std::string windows_command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace fennic::sys
