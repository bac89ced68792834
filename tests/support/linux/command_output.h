#pragma once
// A shell command's standard output and exit status, for tests that run the
// repository's scripts and tools (append 2>&1 to take the errors too).
#include <string>

namespace fennic::test {

struct CommandOutput {
    std::string text;
    int status = -1;  // the exit code; -1 when the command could not run or a signal ended it
    bool ok() const { return status == 0; }
};

CommandOutput command_output(const std::string& command);

}  // namespace fennic::test
