#include "sys/shell_open.h"

namespace fennic::sys {

// A Linux update replaces the bundle folder through its own helper; no
// installer is ever handed to a shell here.
Result<void> shell_open(const std::filesystem::path& file, const std::string&) {
    return make_error("cannot start through the system shell: " + file.string() +
                      " (Linux does not install updates through a shell verb)");
}

}  // namespace fennic::sys
