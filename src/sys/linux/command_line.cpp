/*
 * Supplies this process's arguments from /proc and its working folder as text, which is empty
 * unless it is an absolute path in valid UTF-8.
 */
#include "sys/command_line.h"

#include <unistd.h>

#include <cerrno>

#include "common/text.h"
#include "sys/linux/proc_files.h"

namespace fennic::sys {

std::vector<std::string> command_line() { return proc::command_line(); }

std::vector<std::string> program_arguments() {
    auto args = command_line();
    if (!args.empty()) args.erase(args.begin());
    return args;
}

std::string current_dir_text() {
    std::string buffer(4096, '\0');
    // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and so on; other
    // errors give up.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    // Linux hands out "(unreachable)/…" for a folder outside this process's root.
    if (buffer.empty() || buffer.front() != '/') return {};
    if (invalid_utf8_offset(buffer) != std::string::npos) return {};
    return buffer;
}

}  // namespace fennic::sys
