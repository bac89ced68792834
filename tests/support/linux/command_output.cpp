/*
 * Runs a shell command, collecting its output to end of file before asking for the exit status.
 */
#include "support/linux/command_output.h"

#include <sys/wait.h>

#include <cstdio>

namespace fennic::test {

CommandOutput command_output(const std::string& command) {
    CommandOutput out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    // Everything is read first, because closing the pipe earlier could end a still-writing command
    // by SIGPIPE.
    const int status = ::pclose(pipe);
    out.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace fennic::test
