// This process's own arguments, as the kernel recorded them at start.
#include <fstream>
#include <iterator>

#include "sys/process.h"

namespace fennic::sys {

// Splits on NUL and keeps empty arguments: "app\0-v\0\0" gives "app", "-v" and "", of which "app"
// is then dropped. An unreadable file gives an empty list.
std::vector<std::string> program_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string::size_type start = 0;
    while (start < content.size()) {
        auto end = content.find('\0', start);
        // Text without a closing NUL still counts as an argument; start then passes the size and
        // ends the loop.
        if (end == std::string::npos) end = content.size();
        args.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace fennic::sys
