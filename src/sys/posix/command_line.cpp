/*
 * Reads the process's own arguments back from /proc and the working directory as UTF-8 text; a
 * failure gives an empty result, not an error.
 */
#include "sys/command_line.h"

#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace fennic::sys {

std::vector<std::string> command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string::size_type start = 0;
    while (start < content.size()) {
        // Each argument ends in a NUL, so "a\0\0b\0" gives "a", "" and "b": an empty argument is
        // kept, and the last NUL adds none.
        auto end = content.find('\0', start);
        if (end == std::string::npos) end = content.size();
        args.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::vector<std::string> program_arguments() {
    auto args = command_line();
    if (!args.empty()) args.erase(args.begin());
    return args;
}

std::string current_dir_text() {
    std::string buffer(4096, '\0');
    // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and on.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    // Linux hands out "(unreachable)/…" for a folder outside this process's root.
    if (buffer.empty() || buffer.front() != '/') return {};
    if (!g_utf8_validate(buffer.data(), static_cast<gssize>(buffer.size()), nullptr)) return {};
    return buffer;
}

}  // namespace fennic::sys
