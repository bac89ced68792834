/*
 * Words an exit status for messages: signals and ordinary codes in decimal, codes with the top bit
 * set in hex, such as "exit code: 0xc0000005".
 */
#include <cstdio>

#include "sys/process.h"

namespace fennic::sys {

std::string describe_exit_status(const ExitStatus& status) {
    if (status.kind == ExitStatus::Kind::Signal) return "signal: " + std::to_string(status.value);
    if ((status.value & 0x80000000u) == 0) return "exit code: " + std::to_string(status.value);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(status.value));
    return std::string("exit code: ") + hex;
}

}  // namespace fennic::sys
