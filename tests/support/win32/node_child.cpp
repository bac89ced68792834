/*
 * Runs node.exe through Win32Child and picks up the number it leaves in a file. A test usually
 * keeps the returned object while it waits, since destroying it ends the process.
 */
#include "support/win32/node_child.h"

#include <fstream>
#include <sstream>
#include <stdexcept>


namespace fennic::test {

std::unique_ptr<Win32Child> start_node(const std::vector<std::string>& args, const std::filesystem::path& dir,
                                       const std::filesystem::path& output, const WinEnvList& env) {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE own = ::GetStdHandle(which);
        // Win32Child starts its process with handle inheritance on, so clearing this flag is what
        // holds the streams back. It stays cleared for the rest of this program.
        if (own != nullptr && own != INVALID_HANDLE_VALUE) ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
    auto child = std::make_unique<Win32Child>(windows_node(), args, dir, output, env);
    if (!child->started()) throw std::runtime_error("node.exe could not be started");
    return child;
}

DWORD pid_of(const Win32Child& child) { return ::GetProcessId(child.process()); }

bool running(const Win32Child& child) { return ::WaitForSingleObject(child.process(), 0) == WAIT_TIMEOUT; }

std::optional<unsigned long> wait_for_number_file(const Win32Child& child, const std::filesystem::path& file,
                                                  std::chrono::milliseconds limit) {
    std::optional<unsigned long> number;
    wait_until(
        [&] {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream text;
            if (in) text << in.rdbuf();
            const std::string digits = text.str();
            // Only pure digits count: "8080" is taken, while an unopened file, an empty one or
            // "8080" with a line break is read again.
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
                number = std::stoul(digits);
                return true;
            }
            // An ended child stops the polling early, with number still empty.
            return !running(child);
        },
        limit);
    return number;
}

}  // namespace fennic::test
