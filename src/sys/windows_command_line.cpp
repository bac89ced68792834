#include "sys/windows_command_line.h"

namespace fennic::sys {

std::string quote_windows_argument(const std::string& arg) {
    const bool needs_quotes = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (!needs_quotes && arg.find('"') == std::string::npos) return arg;

    std::string out;
    if (needs_quotes) out += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled, then the quote is escaped.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    if (needs_quotes) {
        // Backslashes before the closing quote are doubled so it stays a quote.
        out.append(backslashes * 2, '\\');
        out += '"';
    } else {
        out.append(backslashes, '\\');
    }
    return out;
}

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
    std::string line = quote_windows_argument(program);
    for (const auto& arg : args) {
        line += ' ';
        line += quote_windows_argument(arg);
    }
    return line;
}

}  // namespace fennic::sys
